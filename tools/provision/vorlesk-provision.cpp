// vorlesk-provision: writes the Vorlesk client's settings for one computer.
//
// The client only reads its settings, once at start-up, and reads a wrong
// value silently as a default (a member number "12abc" as 0, a group "no" as
// an individual computer). So this tool refuses such values instead of
// writing them, and writes every key, so that nothing of an earlier
// provisioning is left behind.
//
// A computer key (from vorlesk-admin) goes into the path of the URL, where
// the server looks for it; a keys file names one key per computer, so a
// whole class can be provisioned from it.

#include "core/settings.h"
#include "core/usertype.h"
#include "csv.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Scripts can tell the outcomes apart: 2 means the input was turned down, 1 that a folder, file or
// process step failed, 0 that all went well. installFor hands its child's code on, so the two keep
// their meaning across the fork.
const int exitRefused = 2;
const int exitWriteFailed = 1;

// Ends the process, so callers need no return after it; findKey, for one, ends in this call.
// std::exit does not destroy the callers' local objects, so nothing may depend on a destructor
// still running after a refusal.
[[noreturn]] void refuse(const QString &why)
{
    std::fprintf(stderr, "vorlesk-provision: %s\n", why.toLocal8Bit().constData());
    std::exit(exitRefused);
}

bool hasControlCharacter(const QString &text)
{
    // The category covers tab, carriage return, line feed and the other control codes, but not
    // format characters: a right-to-left mark inside a name passes.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// A one-line text: trimmed, not empty, no line breaks or tabs.
QString oneLine(const QString &option, const QString &value)
{
    // Trimming comes before the control character check, so a line break at either end is dropped
    // and only one inside counts: "Ali\n" becomes "Ali", while "Ali\nOmar" is refused.
    const QString text = value.trimmed();
    if (text.isEmpty())
        refuse(QStringLiteral("--%1 is empty").arg(option));
    if (hasControlCharacter(text))
        refuse(QStringLiteral("--%1 holds a line break or another control character").arg(option));
    return text;
}

// Arabic-Indic and Persian digits as typed on an Arabic keyboard.
QString asciiDigits(const QString &text)
{
    QString out = text.trimmed();
    // Changes the copy in place and leaves other characters as they are, so number() still sees
    // and refuses them. U+0663, for example, is 3 above U+0660 and becomes '0' + 3, that is '3'.
    for (QChar &c : out) {
        const ushort u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(ushort('0' + (u - 0x0660)));
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(ushort('0' + (u - 0x06F0)));
    }
    return out;
}

// The client reads numbers as 32-bit decimal integers and takes anything
// else as 0, so only plain decimal digits in that range pass.
int number(const QString &option, const QString &value)
{
    const QString digits = asciiDigits(value);
    bool plain = !digits.isEmpty();
    // Checks the form before toInt sees the text, because toInt would also take a leading plus
    // sign. "-5" passes; "-" alone, "5-", "+5" and "12abc" do not.
    for (int i = 0; i < digits.size(); ++i) {
        const QChar c = digits.at(i);
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool sign = i == 0 && c == QLatin1Char('-') && digits.size() > 1;
        if (!digit && !sign)
            plain = false;
    }
    bool ok = false;
    // The loop has not looked at the size; toInt does, and clears ok when the value does not fit
    // an int. "2147483647" passes and "2147483648" is refused.
    const int n = plain ? digits.toInt(&ok, 10) : 0;
    if (!plain || !ok)
        refuse(QStringLiteral("--%1 '%2' is not a whole number the client can read "
                              "(decimal digits, at most %3)")
                   .arg(option, value, QString::number(std::numeric_limits<int>::max())));
    // Callers write this number back with QString::number, not the typed text, so "007" or Arabic
    // digits reach the settings as plain ASCII, here "7".
    return n;
}

QString serverUrl(const QString &value)
{
    const QString text = value.trimmed();
    // An address typed without its scheme, such as "exams.example.org/brimol.php", still parses as
    // a valid relative URL. That is why the scheme and the host are tested as well as isValid().
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        refuse(QStringLiteral("--url '%1' is not an http:// or https:// address with a host "
                              "(for example https://exams.example.org/brimol.php)")
                   .arg(value));
    // A password has no place in a settings file.
    if (!url.userInfo().isEmpty())
        refuse(QStringLiteral("--url must not carry a user name or password"));
    if (url.hasFragment())
        refuse(QStringLiteral("--url must not carry a '#' part"));
    // The client sends its URL as the first item of every request body.
    if (text.contains(QLatin1Char('&')) || text.contains(QLatin1Char('=')))
        refuse(QStringLiteral("--url must not hold '&' or '=' (the client would split its requests there)"));
    // Compares whole path segments: "/dir/k/KEY/brimol.php" splits into "", "dir", "k", "KEY" and
    // "brimol.php" and is refused, while "/kk/brimol.php" or "/k.php" passes. Without this,
    // urlWithKey would put a second key part into the path.
    if (url.path().split(QLatin1Char('/')).contains(QStringLiteral("k")))
        refuse(QStringLiteral("--url already holds a computer key (a \"/k/\" part); give the plain address"));
    // Returns the trimmed text as typed, not QUrl's form of it. Without a computer key this very
    // text is what gets stored.
    return text;
}

bool wellFormedKey(const QString &key)
{
    // Tests the form only, not whether the key was ever issued. It does not trim and takes lower
    // case only, so callers trim first. What passes needs no percent-encoding in a URL path.
    if (key.size() != 32)
        return false;
    for (const QChar c : key)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
              || (c >= QLatin1Char('2') && c <= QLatin1Char('7'))))
            return false;
    return true;
}

// https://host/dir/brimol.php -> https://host/dir/k/KEY/brimol.php
QString urlWithKey(const QString &plain, const QString &key)
{
    // Both sources of a key are checked before they get here, with messages that name the option
    // or the row. This test keeps the rule for any other caller.
    if (!wellFormedKey(key))
        refuse(
            QStringLiteral("the computer key is not one that vorlesk-admin issues (32 characters a-z, 2-7)"));
    QUrl url(plain, QUrl::StrictMode);
    // Taken in encoded form so that an escape in the path, such as "%2F", is not mistaken for a
    // real slash when the last one is looked up.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    // The last slash is used twice, once to end the folder and once to begin the file name. For
    // "/dir/brimol.php" it is at 4: left(5) is "/dir/", mid(4) is "/brimol.php", and the result is
    // "/dir/k/KEY/brimol.php".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    path = path.left(slash + 1) + QStringLiteral("k/") + key + path.mid(slash);
    // The mode must match the encoded text read above. The default, DecodedMode, would take the
    // percent signs literally and turn "%20" into "%2520". Only the path is replaced, so a port or
    // query stays.
    url.setPath(path, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

// One line of a keys file.
struct KeyRow
{
    // What subject holds depends on kind: a member number, a group, or a supervisor's user name,
    // which may be empty for a key that fits any supervisor. All of them are trimmed when read.
    QString kind, subject, name, email, key;
    int userType = 0;
};

// The rows of a CSV file an option names; refused when unreadable.
vorlesk::CsvRows readCsvFile(const QString &option, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("--%1: cannot read %2").arg(option, path));
    // The view handed to the parser does not own its bytes, so data has to stay alive and
    // unchanged until parseCsv has returned.
    const QByteArray data = file.readAll();
    const auto rows = vorlesk::parseCsv(std::string_view(data.constData(), size_t(data.size())));
    // An empty result is the parser's sign of a broken file. A file that parses but holds no rows
    // passes here; the callers refuse it with a message of their own.
    if (!rows)
        refuse(QStringLiteral("--%1 %2: a quoted field is not closed").arg(option, path));
    return *rows;
}

QList<KeyRow> readKeys(const QString &path)
{
    const vorlesk::CsvRows rows = readCsvFile(QStringLiteral("keys"), path);
    QList<KeyRow> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string> row = rows[r];
        // Only the first row can be a header. A later row that begins with "kind" goes on to the
        // kind check and is refused there.
        if (r == 0 && !row.empty() && row[0] == "kind")
            continue; // the header
        // Pads short rows so that row[0] to row[5] exist. The missing cells are empty and fail the
        // kind or key check below instead of being read out of bounds. Surplus columns are kept
        // and ignored.
        row.resize(std::max<size_t>(row.size(), 6));
        KeyRow k;
        k.kind = QString::fromStdString(row[0]).trimmed();
        k.subject = QString::fromStdString(vorlesk::fromSheetField(row[1])).trimmed();
        k.name = QString::fromStdString(vorlesk::fromSheetField(row[2])).trimmed();
        k.email = QString::fromStdString(vorlesk::fromSheetField(row[3])).trimmed();
        k.userType = QString::fromStdString(row[4]).trimmed().toInt();
        k.key = QString::fromStdString(row[5]).trimmed();
        const QString where = QStringLiteral("--keys %1, line %2").arg(path).arg(r + 1);
        if (k.kind != QLatin1String("member") && k.kind != QLatin1String("group")
            && k.kind != QLatin1String("supervisor"))
            refuse(QStringLiteral("%1: unknown kind '%2'").arg(where, k.kind));
        // Every row must carry a key, even a supervisor row that --each later skips. As main reads
        // the whole keys file before it writes anything, one bad row stops the run with no file
        // written.
        if (!wellFormedKey(k.key))
            refuse(QStringLiteral("%1: no computer key in the last column").arg(where));
        out << k;
    }
    if (out.isEmpty())
        refuse(QStringLiteral("--keys %1 holds no key").arg(path));
    return out;
}

// Returns a reference into rows, so the list must outlive the result; main keeps its list until it
// ends. If several rows fit, the first one in file order wins.
const KeyRow &findKey(const QList<KeyRow> &rows, const QString &kind, const QString &subject)
{
    // Groups match without regard to case, member numbers and supervisors only exactly. An empty
    // supervisor name therefore finds just the row whose subject is empty, the key for any
    // supervisor, and never some named supervisor's key.
    for (const KeyRow &k : rows)
        if (k.kind == kind
            && (kind == QLatin1String("group") ? k.subject.compare(subject, Qt::CaseInsensitive) == 0
                                               : k.subject == subject))
            return k;
    // An empty subject can only come from a supervisor computer without --supervisor: main refuses
    // an empty group, and a member number always has digits.
    refuse(subject.isEmpty()
               ? QStringLiteral("--keys holds no key for any supervisor (give --supervisor USER)")
               : QStringLiteral("--keys holds no %1 key for %2").arg(kind, subject));
}

// Institute lines come as separate values, with real line breaks, or with
// the two characters "\n"; they are stored joined by "::".
QString instituteName(const QStringList &values)
{
    QStringList lines;
    for (QString value : values) {
        // Each value is brought to plain line feeds first, so one split serves all the ways of
        // giving lines. The typed text "Law\nCairo", with backslash and n, yields the lines "Law"
        // and "Cairo", stored as "Law::Cairo".
        value.replace(QLatin1String("\\n"), QLatin1String("\n"));
        value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        for (const QString &raw : value.split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            // Blank lines vanish, so a trailing line break or an empty --institute value adds no
            // empty line. If nothing at all is left, the check after the loops refuses.
            if (line.isEmpty())
                continue;
            if (line.contains(QLatin1String("::")))
                refuse(QStringLiteral("--institute line '%1' holds \"::\", which the client "
                                      "reads as a line break; give each line as its own "
                                      "--institute value")
                           .arg(line));
            if (hasControlCharacter(line))
                refuse(QStringLiteral("--institute line '%1' holds a control character").arg(line));
            lines << line;
        }
    }
    if (lines.isEmpty())
        refuse(QStringLiteral("--institute is empty"));
    const QString stored = lines.join(QLatin1String("::"));
    // Runs the stored text back through the shared cleaning function and compares it with the
    // lines wanted. "Dept:" and "Law" join to "Dept:::Law"; a split from the left finds the
    // separator one colon early and gives "Dept" and ":Law", so the input is refused.
    if (cleanInstituteName(stored) != lines.join(QLatin1Char('\n')))
        refuse(QStringLiteral("--institute: a line that ends with ':' runs into the next "
                              "line's separator and the client would split it wrongly"));
    return stored;
}

// One entry of the list both writers take. The key is a pointer that is not owned, so it must be a
// string literal or live as long as the list, and it must be plain Latin-1 text. Numbers are held
// as text too, since the read-back in writeSettings accepts strings only.
struct Setting
{
    const char *key;
    QString value;
};

// Refuses a folder as the file to write and makes the folders on its way.
bool prepareFolderOf(const QString &path)
{
    // This is a mistake in the input, so it exits with 2 through refuse, while a folder that
    // cannot be made returns false and the caller reports 1.
    if (QFileInfo(path).isDir())
        refuse(QStringLiteral("--file '%1' is a folder").arg(path));
    // mkpath also succeeds when the folder is already there. Under installFor this runs in the
    // child, so new folders belong to the account and not to root.
    if (QDir().mkpath(QFileInfo(path).absolutePath()))
        return true;
    std::fprintf(stderr, "vorlesk-provision: cannot make the folder of %s\n",
                 QFile::encodeName(path).constData());
    return false;
}

// Writes the file whole and reads it back as the client does; it may hold a
// computer key, so only its owner reads it.
int writeSettings(QString path, const QList<Setting> &settings)
{
    path = QFileInfo(path).absoluteFilePath();
    if (!prepareFolderOf(path))
        return exitWriteFailed;
    {
        // The writer lives in its own block, so it is gone before the permissions change and
        // before a second QSettings opens the same file.
        QSettings out(path, QSettings::IniFormat);
        // Must come before any value is touched, and the reader below needs the same codec.
        // Without it Qt writes characters beyond ASCII as escapes, and a reader lacking it would
        // take the UTF-8 bytes for Latin-1.
        out.setIniCodec("UTF-8");
        // Drops all keys already in the file. Setting the new ones alone would leave any key that
        // is not in the list.
        out.clear();
        for (const Setting &s : settings)
            out.setValue(QLatin1String(s.key), s.value);
        // setValue only changes memory, and the file is written here. status() can tell of a
        // failed write only after this call, so the order matters.
        out.sync();
        if (out.status() != QSettings::NoError) {
            std::fprintf(stderr, "vorlesk-provision: cannot write %s\n", QFile::encodeName(path).constData());
            return exitWriteFailed;
        }
    }
    // Sets the mode outright, so a file that already existed with wider permissions is narrowed as
    // well.
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) {
        std::fprintf(stderr, "vorlesk-provision: cannot make %s private\n",
                     QFile::encodeName(path).constData());
        return exitWriteFailed;
    }
    QSettings check(path, QSettings::IniFormat);
    check.setIniCodec("UTF-8");
    for (const Setting &s : settings) {
        const QVariant v = check.value(QLatin1String(s.key));
        // The type test catches a value that comes back as a list, and a missing key, which gives
        // an invalid QVariant. A null e-mail reads back as an empty string, and QString treats the
        // two as equal.
        if (v.type() != QVariant::String || v.toString() != s.value) {
            std::fprintf(stderr, "vorlesk-provision: %s does not read back as written (key %s)\n",
                         QFile::encodeName(path).constData(), s.key);
            return exitWriteFailed;
        }
    }
    return 0;
}

// A .reg file of the same settings for a Windows computer, where the client
// reads them from the user's registry. Regedit's own form: UTF-16 with a byte
// order mark and CRLF lines; the key is emptied first so that nothing of an
// earlier provisioning stays. The installer imports it (reg import).
int writeRegFile(QString path, const QList<Setting> &settings)
{
    path = QFileInfo(path).absoluteFilePath();
    if (!prepareFolderOf(path))
        return exitWriteFailed;
    const QString keyPath = QStringLiteral("HKEY_CURRENT_USER\\Software\\QVorlesk\\Settings");
    // The section with the minus sign deletes the key with all its values, the next one creates it
    // again. They have to stay in this order, or the import would end by deleting what it had just
    // set.
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[-") + keyPath
        + QStringLiteral("]\r\n\r\n[") + keyPath + QStringLiteral("]\r\n");
    for (const Setting &s : settings) {
        QString value = s.value;
        // Backslashes are doubled before quotes are escaped. The other way round, the backslash
        // added before a quote would itself be doubled, and a"b would become a\\"b, where the
        // string ends too early.
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        value.replace(QLatin1Char('"'), QLatin1String("\\\""));
        text += QLatin1Char('"') + QLatin1String(s.key) + QStringLiteral("\"=\"") + value
            + QStringLiteral("\"\r\n");
    }
    QByteArray bytes("\xff\xfe", 2);
    // Low byte first, as the byte order mark announces: 'A' (U+0041) gives 41 00 and U+0645 gives
    // 45 06. A character beyond U+FFFF is already two QChars in the string and comes out as a
    // proper surrogate pair.
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    QSaveFile out(path);
    // The bytes go to a temporary file that takes the target's place only at commit(). Any step
    // that fails stops the chain and leaves an earlier file untouched. The permissions are set
    // before the commit, so the new file has them from the moment it appears.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()
        || !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || !out.commit()) {
        std::fprintf(stderr, "vorlesk-provision: cannot write %s\n", QFile::encodeName(path).constData());
        return exitWriteFailed;
    }
    return 0;
}

// The settings file in the form the target computer reads.
int writeFor(bool windows, const QString &path, const QList<Setting> &settings)
{
    // Both writers take the same list and return the same codes, so callers need not know which
    // one ran. installFor bypasses this and always writes the INI form.
    return windows ? writeRegFile(path, settings) : writeSettings(path, settings);
}

// The settings file of an account, written as that account: in a child
// process that has become the user, so that the folders and the file are
// his and nothing in his home (a link placed there) can make root write
// elsewhere.
int installFor(const QString &user, const QList<Setting> &settings)
{
    const QByteArray name = user.trimmed().toLocal8Bit();
    // An empty name is not looked up at all and ends in the same refusal as an unknown account.
    const passwd *pw = name.isEmpty() ? nullptr : ::getpwnam(name.constData());
    if (!pw)
        refuse(QStringLiteral("--install-for: no account '%1' on this computer").arg(user));
    // pw points to storage that later account lookups may overwrite, so the three fields needed
    // below are copied out at once.
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const QString home = QFile::decodeName(pw->pw_dir);
    if (uid == 0)
        refuse(QStringLiteral("--install-for root: the client is not run as root"));
    // Without root a user may still install for his own account; the child then has no identity to
    // change.
    if (::geteuid() != 0 && ::geteuid() != uid)
        refuse(QStringLiteral("--install-for %1 needs root (sudo)").arg(user));
    if (home.isEmpty() || !QFileInfo(home).isDir())
        refuse(QStringLiteral("--install-for: %1 has no home folder (%2)").arg(user, home));
    // Built from the account's home and not from XDG_CONFIG_HOME, which in this process belongs to
    // whoever runs the tool.
    const QString path = home + QStringLiteral("/.config/QVorlesk/Settings.conf");
    // The child inherits a copy of any unwritten output. Flushed now, it cannot be printed twice,
    // once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "vorlesk-provision: cannot start a process: %s\n", std::strerror(errno));
        return exitWriteFailed;
    }
    if (child == 0) {
        // The order is essential: the supplementary groups and the group can be changed only while
        // still root, so setuid comes last. Called by root, setuid gives up the real, effective
        // and saved ids, so the child cannot turn back. If any step fails, nothing is written.
        if (::geteuid() == 0
            && (::initgroups(name.constData(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            std::fprintf(stderr, "vorlesk-provision: cannot become %s: %s\n", name.constData(),
                         std::strerror(errno));
            std::_Exit(exitWriteFailed);
        }
        ::umask(077);
        // A refusal inside this call ends only the child, with code 2, which the parent picks up
        // below.
        const int rc = writeSettings(path, settings);
        // _Exit skips the exit handlers and static destructors that the child shares with its
        // parent, but it does not flush output either, so that is done by hand first.
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; EINTR only means to wait again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Mostly folders left root's by an earlier copy made as root.
        std::fprintf(stderr,
                     "vorlesk-provision: %s must be able to write there: the folders on the way must be "
                     "its own (sudo chown -R %s: %s/.config)\n",
                     name.constData(), name.constData(), QFile::encodeName(home).constData());
        // The child's own code goes to the caller. A child killed by a signal has no exit code and
        // counts as a failed write.
        return WIFEXITED(status) ? WEXITSTATUS(status) : exitWriteFailed;
    }
    std::printf("vorlesk-provision: installed %s for %s\n", QFile::encodeName(path).constData(),
                name.constData());
    return 0;
}

// "account,member-number" or "account,group" lines: who uses which computer.
QList<QPair<QString, QString>> readAccounts(const QString &path)
{
    const vorlesk::CsvRows rows = readCsvFile(QStringLiteral("install-for-each"), path);
    QList<QPair<QString, QString>> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string> &row = rows[r];
        // The size is tested first, so row[0] is never read from an empty row. Rows with fewer
        // than two cells are passed over without a message, and "account" marks a header only in
        // the first row.
        if (row.size() < 2 || (r == 0 && row[0] == "account"))
            continue;
        out << qMakePair(QString::fromStdString(row[0]).trimmed(), QString::fromStdString(row[1]).trimmed());
    }
    if (out.isEmpty())
        refuse(QStringLiteral("--install-for-each %1 names no account").arg(path));
    return out;
}

// The single place that names the stored keys, used for one computer and for a whole class alike,
// so both write the same set. Callers pass "no" as the group of an individual computer and 0 as
// the member of a group computer.
QList<Setting> settingsOf(const QString &url, const QString &name, const QString &institute,
                          const QString &email, int member, const QString &group, int userType)
{
    return {
        {"url", url},
        {"nickname", name},
        {"nameBrimol", institute},
        {"email", email},
        {"id_user", QString::number(member)},
        {"group", group},
        {"type_user", QString::number(userType)},
    };
}

// A file name part from a member number or a group.
QString safeName(const QString &text)
{
    QString out;
    // Letters and digits of any script stay, so an Arabic group name remains readable. Slashes,
    // dots and spaces become underscores, which keeps the file inside the chosen folder: "Group
    // 3/B" gives "Group_3_B".
    for (const QChar c : text)
        out += c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ? c : QLatin1Char('_');
    return out;
}

} // namespace

// Checks the options and their combinations first, then the URL, institute and keys file, and
// writes only after that. From there it takes one of two ways: --each loops over the keys file and
// returns, otherwise one computer is put together from the options and, with --keys, its matching
// row. Both ways build the list with settingsOf and hand it to writeFor or installFor.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlesk-provision"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLESK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the Vorlesk client's settings ($XDG_CONFIG_HOME/QVorlesk/Settings.conf, "
        "usually ~/.config/QVorlesk/Settings.conf) for the user who runs it.\n\n"
        "  student:    --url U --institute I --member N --name NAME [--email E]\n"
        "  group:      --url U --institute I --group G --name GROUPNAME [--email E]\n"
        "  supervisor: --url U --institute I --user-type T --member N --name NAME [--email E]\n"
        "              (or --group G instead of --member for a shared supervisors' computer)\n\n"
        "Computer keys (vorlesk-admin issue-key / issue-keys): --key KEY, or --keys FILE.csv, "
        "whose line for this computer is found by --member, --group or, on a supervisor "
        "computer, --supervisor USER (no --supervisor: the key for any supervisor); --name and "
        "--email then default to that line. --keys FILE.csv --each FOLDER writes one settings "
        "file per member and group of the file (FOLDER/member-N.conf, FOLDER/group-G.conf), "
        "each to be installed as ~/.config/QVorlesk/Settings.conf of that computer.\n\n"
        "With --windows the files are .reg files for Windows computers, which the installer "
        "imports into the student's registry (vorlesk-setup.exe /SETTINGS=FILE.reg).\n\n"
        "As root, --install-for USER writes the file into that account's home instead, owned by it "
        "(mode 0600); with --each, --install-for-each ACCOUNTS.csv does so for every account it names "
        "(lines \"account,member number\" or \"account,group\").\n\n"
        "Give each line of the institute name as its own --institute value, or separate "
        "the lines with \\n. Every key is written; the file is replaced and only its owner "
        "may read it."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption urlOption(QStringLiteral("url"),
                                       QStringLiteral("The institute's endpoint, http:// or https://."),
                                       QStringLiteral("url"));
    const QCommandLineOption instituteOption(
        QStringLiteral("institute"),
        QStringLiteral("A line of the institute's name (repeat for more lines)."), QStringLiteral("line"));
    const QCommandLineOption memberOption(
        QStringLiteral("member"), QStringLiteral("The member number (not 0)."), QStringLiteral("number"));
    const QCommandLineOption nameOption(
        QStringLiteral("name"), QStringLiteral("The student's name; on a group computer the group's name."),
        QStringLiteral("name"));
    const QCommandLineOption emailOption(
        QStringLiteral("email"), QStringLiteral("The student's e-mail address."), QStringLiteral("address"));
    const QCommandLineOption groupOption(
        QStringLiteral("group"), QStringLiteral("Makes a group computer: the group, as the server knows it."),
        QStringLiteral("group"));
    const QCommandLineOption typeOption(
        QStringLiteral("user-type"),
        QStringLiteral("Makes a supervisor computer: a negative user type (%1 a teacher).")
            .arg(UserType::Teacher),
        QStringLiteral("type"));
    const QCommandLineOption fileOption(
        QStringLiteral("file"),
        QStringLiteral("Write this file instead (for another account or a disk image)."),
        QStringLiteral("path"));
    const QCommandLineOption keyOption(
        QStringLiteral("key"), QStringLiteral("The computer key vorlesk-admin issued for this computer."),
        QStringLiteral("key"));
    const QCommandLineOption keysOption(
        QStringLiteral("keys"),
        QStringLiteral("A keys file from vorlesk-admin (CSV): the key of this computer is taken from it."),
        QStringLiteral("file"));
    const QCommandLineOption supervisorOption(
        QStringLiteral("supervisor"),
        QStringLiteral("With --keys on a supervisor computer: the supervisor whose key it gets."),
        QStringLiteral("user"));
    const QCommandLineOption eachOption(
        QStringLiteral("each"),
        QStringLiteral(
            "With --keys: one settings file per member and group of the keys file, in this folder."),
        QStringLiteral("folder"));
    const QCommandLineOption windowsOption(
        QStringLiteral("windows"),
        QStringLiteral("Write a .reg file for a Windows computer (its user's registry) instead; "
                       "needs --file or --each. The installer takes it with /SETTINGS=FILE."));
    const QCommandLineOption installForOption(
        QStringLiteral("install-for"),
        QStringLiteral("Install the settings in this account's home (~/.config/QVorlesk/Settings.conf), "
                       "owned by it and readable by it alone (as root)."),
        QStringLiteral("user"));
    const QCommandLineOption installForEachOption(
        QStringLiteral("install-for-each"),
        QStringLiteral("With --keys and --each: also install each file for its account, from a CSV file of "
                       "lines \"account,member number\" or \"account,group\" (as root)."),
        QStringLiteral("accounts.csv"));
    parser.addOptions({urlOption, instituteOption, memberOption, nameOption, emailOption, groupOption,
                       typeOption, fileOption, keyOption, keysOption, supervisorOption, eachOption,
                       installForOption, installForEachOption, windowsOption});

    // parse() is used rather than process(), which would itself exit with 1 on a bad option, the
    // code that here means a failed write. The price is that --help and --version must be handled
    // by hand below; both calls end the program.
    if (!parser.parse(QCoreApplication::arguments()))
        refuse(parser.errorText() + QStringLiteral(" (see --help)"));
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    // This also catches a value with a space that was not quoted: in --name Ali Omar the second
    // word arrives here as a loose argument.
    if (!parser.positionalArguments().isEmpty())
        refuse(QStringLiteral("unexpected argument '%1' (see --help)")
                   .arg(parser.positionalArguments().first()));
    // value() quietly returns the last of several values, so a repeated option has to be caught
    // here. --institute is left out because it may repeat, and --windows because it takes no
    // value.
    for (const QCommandLineOption *single :
         {&urlOption, &memberOption, &nameOption, &emailOption, &groupOption, &typeOption, &fileOption,
          &keyOption, &keysOption, &supervisorOption, &eachOption, &installForOption, &installForEachOption})
        if (parser.values(*single).size() > 1)
            refuse(QStringLiteral("--%1 given more than once").arg(single->names().first()));
    if (!parser.isSet(urlOption))
        refuse(QStringLiteral("--url is missing"));
    if (!parser.isSet(instituteOption))
        refuse(QStringLiteral("--institute is missing"));
    if (parser.isSet(keyOption) && parser.isSet(keysOption))
        refuse(QStringLiteral("--key and --keys do not go together"));
    if (parser.isSet(eachOption) && !parser.isSet(keysOption))
        refuse(QStringLiteral("--each needs --keys"));
    const bool windows = parser.isSet(windowsOption);
    // The default path further down is that of this computer's own client settings, which is no
    // place for a .reg file.
    if (windows && !parser.isSet(fileOption) && !parser.isSet(eachOption))
        refuse(QStringLiteral("--windows needs --file (the .reg file to write) or --each"));
    if (parser.isSet(installForEachOption) && !parser.isSet(eachOption))
        refuse(QStringLiteral("--install-for-each goes with --keys and --each"));
    if (parser.isSet(installForOption) && (parser.isSet(fileOption) || parser.isSet(eachOption)))
        refuse(QStringLiteral("--install-for does not go with --file or --each"));
    if (windows && (parser.isSet(installForOption) || parser.isSet(installForEachOption)))
        refuse(QStringLiteral("--windows does not go with --install-for: a Windows computer imports "
                              "its .reg file"));
    if (parser.isSet(supervisorOption) && (!parser.isSet(keysOption) || !parser.isSet(typeOption)))
        refuse(QStringLiteral("--supervisor goes with --keys on a supervisor computer (--user-type)"));

    const QString url = serverUrl(parser.value(urlOption));
    const QString institute = instituteName(parser.values(instituteOption));
    // readKeys never returns an empty list, so from here on a non-empty keyRows means exactly that
    // --keys was given. Later code relies on this.
    const QList<KeyRow> keyRows =
        parser.isSet(keysOption) ? readKeys(parser.value(keysOption)) : QList<KeyRow>();

    if (parser.isSet(eachOption)) {
        // A whole class: one file per member and group line.
        for (const QCommandLineOption *alone :
             {&memberOption, &nameOption, &emailOption, &groupOption, &typeOption, &fileOption})
            if (parser.isSet(*alone))
                refuse(QStringLiteral("--%1 does not go with --each (the keys file names every computer)")
                           .arg(alone->names().first()));
        const QString folder = QFileInfo(parser.value(eachOption)).absoluteFilePath();
        // Read before the loop, so an unreadable accounts file stops the run before the first
        // settings file is written.
        const QList<QPair<QString, QString>> accounts = parser.isSet(installForEachOption)
            ? readAccounts(parser.value(installForEachOption))
            : QList<QPair<QString, QString>>();
        int written = 0, skipped = 0, installed = 0;
        for (const KeyRow &k : keyRows) {
            if (k.kind == QLatin1String("supervisor")) {
                ++skipped;
                continue;
            }
            const bool group = k.kind == QLatin1String("group");
            const int member = group ? 0 : number(QStringLiteral("member (keys file)"), k.subject);
            if (!group && member == 0)
                refuse(QStringLiteral("--keys: member 0 cannot be provisioned"));
            const QString name = oneLine(QStringLiteral("name (keys file, %1)").arg(k.subject), k.name);
            const QString groupName =
                group ? oneLine(QStringLiteral("group (keys file)"), k.subject) : QStringLiteral("no");
            // "no" in any case is the mark of an individual computer, so a group of that name
            // would lose its meaning in the settings.
            if (group && groupName.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
                refuse(QStringLiteral("--keys: a group cannot be called \"no\""));
            const QString path = folder + QLatin1Char('/') + k.kind + QLatin1Char('-') + safeName(k.subject)
                + (windows ? QStringLiteral(".reg") : QStringLiteral(".conf"));
            const QList<Setting> settings =
                settingsOf(urlWithKey(url, k.key), name, institute, k.email, member, groupName, 0);
            const int rc = writeFor(windows, path, settings);
            // The first failure ends the whole run with its code; files written for earlier rows
            // stay where they are.
            if (rc != 0)
                return rc;
            ++written;
            // Goes through all accounts without stopping at the first match, since several may
            // belong to one group. Groups and member numbers are compared by the same rules as in
            // findKey.
            for (const auto &account : accounts) {
                if (group ? account.second.compare(k.subject, Qt::CaseInsensitive) != 0
                          : account.second != k.subject)
                    continue;
                // Writes the same list a second time, into the account's home; the file in the
                // folder is not copied or moved.
                const int installRc = installFor(account.first, settings);
                if (installRc != 0)
                    return installRc;
                ++installed;
            }
        }
        std::printf("vorlesk-provision: wrote %d settings files in %s%s\n", written,
                    QFile::encodeName(folder).constData(),
                    skipped ? " (supervisor keys skipped: provision those computers one by one)" : "");
        if (parser.isSet(installForEachOption)) {
            std::printf("vorlesk-provision: installed %d of them for their accounts\n", installed);
            // Account lines that matched no row show up as the difference: 5 lines and 3 installs
            // report 2. This is only a notice, and the run still ends with 0.
            if (installed < accounts.size())
                std::fprintf(stderr,
                             "vorlesk-provision: %d account line(s) name no member or group of the keys "
                             "file\n",
                             int(accounts.size()) - installed);
        }
        return 0;
    }

    // The two flags are independent. Both together make the supervisors' shared computer, which
    // has a group and a negative user type.
    const bool groupComputer = parser.isSet(groupOption);
    const bool supervisor = parser.isSet(typeOption);
    int userType = 0;
    if (supervisor) {
        userType = number(QStringLiteral("user-type"), parser.value(typeOption));
        if (userType >= 0)
            refuse(QStringLiteral("--user-type must be negative for a supervisor computer "
                                  "(leave it out for a student's)"));
    }

    // These defaults stand for "no group" and "no member number". The branches below replace
    // exactly one of them, so the settings never name both a group and a member.
    QString group = QStringLiteral("no");
    int member = 0;
    QString nameText = parser.value(nameOption);
    // Leaving --email out is allowed and gives an empty text, but an --email given without any
    // content is refused by oneLine.
    QString emailText =
        parser.isSet(emailOption) ? oneLine(QStringLiteral("email"), parser.value(emailOption)) : QString();
    if (groupComputer) {
        group = oneLine(QStringLiteral("group"), parser.value(groupOption));
        // "no" is the client's mark of an individual computer.
        if (group.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
            refuse(QStringLiteral("--group cannot be \"no\": the client takes that for a "
                                  "student's own computer"));
        if (parser.isSet(memberOption))
            refuse(QStringLiteral("--member does not go with --group: a group computer asks "
                                  "for the member number at every use"));
    } else {
        if (!parser.isSet(memberOption))
            refuse(QStringLiteral("--member is missing (or give --group for a group computer)"));
        member = number(QStringLiteral("member"), parser.value(memberOption));
        if (member == 0)
            refuse(QStringLiteral("--member cannot be 0: the client takes 0 for no member "
                                  "number and refuses every button"));
    }

    QString key = parser.value(keyOption);
    if (!keyRows.isEmpty()) {
        // supervisor is tested first, so a shared supervisors' computer gets a supervisor's key
        // and not that of its group. The member is looked up by its normalized number: --member
        // 007 searches for "7".
        const KeyRow &row = supervisor
            ? findKey(keyRows, QStringLiteral("supervisor"), parser.value(supervisorOption))
            : groupComputer ? findKey(keyRows, QStringLiteral("group"), group)
                            : findKey(keyRows, QStringLiteral("member"), QString::number(member));
        key = row.key;
        // What was given on the command line wins over the keys file; the row only fills in what
        // was left out.
        if (!parser.isSet(nameOption))
            nameText = row.name;
        if (!parser.isSet(emailOption))
            emailText = row.email;
    }
    // Null means that neither --name nor a keys row supplied a name. One that was supplied but is
    // empty is left to oneLine on the next step.
    if (nameText.isNull())
        refuse(QStringLiteral("--name is missing"));
    const QString name = oneLine(QStringLiteral("name"), nameText);
    const QString email = emailText.isEmpty() ? QString() : oneLine(QStringLiteral("email"), emailText);
    // Only a key from --key is tested here, so that the message can name that option; keys from a
    // file have already passed in readKeys.
    if (!key.isEmpty() && keyRows.isEmpty() && !wellFormedKey(key.trimmed()))
        refuse(QStringLiteral("--key is not a key that vorlesk-admin issues (32 characters a-z, 2-7)"));
    // urlWithKey does not trim, so blanks pasted around the key have to go before it is called.
    key = key.trimmed();

    const QList<Setting> settings = settingsOf(key.isEmpty() ? url : urlWithKey(url, key), name, institute,
                                               email, member, group, userType);

    if (parser.isSet(installForOption))
        return installFor(parser.value(installForOption), settings);

    QString path = parser.value(fileOption);
    // QSettings is asked only for its file name here, which takes XDG_CONFIG_HOME into account;
    // nothing is written through this object.
    if (path.isEmpty()) {
        // Where the client's QSettings("QVorlesk", "Settings") looks.
        path = QSettings(QStringLiteral("QVorlesk"), QStringLiteral("Settings")).fileName();
    }
    path = QFileInfo(path).absoluteFilePath();
    const int rc = writeFor(windows, path, settings);
    if (rc != 0)
        return rc;

    const QString kind = supervisor ? QStringLiteral("supervisor computer, user type %1").arg(userType)
        : groupComputer             ? QStringLiteral("group computer")
                                    : QStringLiteral("student computer");
    const QString who =
        groupComputer ? QStringLiteral("group %1").arg(group) : QStringLiteral("member %1").arg(member);
    // Says whether a computer key went in but never prints it, nor the URL that contains it, so
    // the output can be kept in a log without giving the key away.
    std::printf("vorlesk-provision: wrote %s (%s, %s%s)\n", QFile::encodeName(path).constData(),
                kind.toUtf8().constData(), who.toUtf8().constData(),
                key.isEmpty() ? ", no computer key" : ", with its computer key");
    return 0;
}
