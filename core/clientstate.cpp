/*
 * Holds the one shared state, created at first use, and counts quit requests.
 */
#include "core/clientstate.h"

#include <QCoreApplication>

ClientState &clientState()
{
    static ClientState state;
    return state;
}

void quitApplication()
{
    ++clientState().quitRequests;
    QCoreApplication::quit();
}
