/*
 * Holds the program's one ClientWindows, built on the first clientWindows() call.
 */
#include "common/clientwindows.h"

ClientWindows &clientWindows()
{
    static ClientWindows windows;
    return windows;
}
