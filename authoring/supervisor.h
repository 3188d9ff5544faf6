#pragma once

#include <QString>

// The supervisor check ("infoadmin").

struct InfoadminAnswer
{
    enum Kind { Accepted, WrongLogin, Other } kind = Other;
    bool examsWithheld = false; // Accepted only: the display flag of the reply
};

// Reads a lower-cased payload: "ok…" accepts (the flag is the second
// "|"-part; off when there is none), "no admin" is a wrong login, the rest
// (the empty payload included) is another failure.
InfoadminAnswer interpretInfoadmin(const QString &payload);

// Sends "infoadmin" with the given user name and password and tells the
// outcome; true when the supervisor may proceed (examsWithheld is then set).
// The login window is hidden while the check waits. Neither value is written
// anywhere.
bool checkSupervisor(const QString &user, const QString &password);
