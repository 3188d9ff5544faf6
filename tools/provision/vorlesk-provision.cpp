// vorlesk-provision: writes the Vorlesk client's settings for one computer.
//
// The client only reads its settings, once at start-up, and reads a wrong
// value silently as a default (a member number "12abc" as 0, a group "no" as
// an individual computer). So this tool refuses such values instead of
// writing them, and writes every key, so that nothing of an earlier
// provisioning is left behind.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

const int exitRefused = 2;
const int exitWriteFailed = 1;

[[noreturn]] void refuse(const QString &why)
{
    std::fprintf(stderr, "vorlesk-provision: %s\n", why.toLocal8Bit().constData());
    std::exit(exitRefused);
}

// The client's own reading of the institute name: leading "::" pairs go,
// every other "::" becomes a line break.
QString clientReading(const QString &stored)
{
    QString out = stored;
    while (out.startsWith(QLatin1String("::")))
        out.remove(0, 2);
    out.replace(QLatin1String("::"), QLatin1String("\n"));
    return out;
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// A one-line text: trimmed, not empty, no line breaks or tabs.
QString oneLine(const QString &option, const QString &value)
{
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
    for (int i = 0; i < digits.size(); ++i) {
        const QChar c = digits.at(i);
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool sign = i == 0 && c == QLatin1Char('-') && digits.size() > 1;
        if (!digit && !sign)
            plain = false;
    }
    bool ok = false;
    const int n = plain ? digits.toInt(&ok, 10) : 0;
    if (!plain || !ok)
        refuse(QStringLiteral("--%1 '%2' is not a whole number the client can read "
                              "(decimal digits, at most %3)")
                   .arg(option, value, QString::number(std::numeric_limits<int>::max())));
    return n;
}

QString serverUrl(const QString &value)
{
    const QString text = value.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        refuse(QStringLiteral("--url '%1' is not an http:// or https:// address with a host "
                              "(for example https://exams.example.org/brimol.php)")
                   .arg(value));
    // The settings file is readable by everyone on the computer.
    if (!url.userInfo().isEmpty())
        refuse(QStringLiteral("--url must not carry a user name or password"));
    if (url.hasFragment())
        refuse(QStringLiteral("--url must not carry a '#' part"));
    return text;
}

// Institute lines come as separate values, with real line breaks, or with
// the two characters "\n"; they are stored joined by "::".
QString instituteName(const QStringList &values)
{
    QStringList lines;
    for (QString value : values) {
        value.replace(QLatin1String("\\n"), QLatin1String("\n"));
        value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        for (const QString &raw : value.split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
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
    if (clientReading(stored) != lines.join(QLatin1Char('\n')))
        refuse(QStringLiteral("--institute: a line that ends with ':' runs into the next "
                              "line's separator and the client would split it wrongly"));
    return stored;
}

struct Setting
{
    const char *key;
    QString value;
};

} // namespace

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
        "Give each line of the institute name as its own --institute value, or separate "
        "the lines with \\n. Every key is written; the file is replaced."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption urlOption(QStringLiteral("url"),
        QStringLiteral("The institute's endpoint, http:// or https://."), QStringLiteral("url"));
    const QCommandLineOption instituteOption(QStringLiteral("institute"),
        QStringLiteral("A line of the institute's name (repeat for more lines)."),
        QStringLiteral("line"));
    const QCommandLineOption memberOption(QStringLiteral("member"),
        QStringLiteral("The member number (not 0)."), QStringLiteral("number"));
    const QCommandLineOption nameOption(QStringLiteral("name"),
        QStringLiteral("The student's name; on a group computer the group's name."),
        QStringLiteral("name"));
    const QCommandLineOption emailOption(QStringLiteral("email"),
        QStringLiteral("The student's e-mail address."), QStringLiteral("address"));
    const QCommandLineOption groupOption(QStringLiteral("group"),
        QStringLiteral("Makes a group computer: the group, as the server knows it."),
        QStringLiteral("group"));
    const QCommandLineOption typeOption(QStringLiteral("user-type"),
        QStringLiteral("Makes a supervisor computer: a negative user type (-101 a teacher)."),
        QStringLiteral("type"));
    const QCommandLineOption fileOption(QStringLiteral("file"),
        QStringLiteral("Write this file instead (for another account or a disk image)."),
        QStringLiteral("path"));
    parser.addOptions({urlOption, instituteOption, memberOption, nameOption, emailOption,
                       groupOption, typeOption, fileOption});

    if (!parser.parse(QCoreApplication::arguments()))
        refuse(parser.errorText() + QStringLiteral(" (see --help)"));
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        refuse(QStringLiteral("unexpected argument '%1' (see --help)")
                   .arg(parser.positionalArguments().first()));
    for (const QCommandLineOption *single : {&urlOption, &memberOption, &nameOption, &emailOption,
                                             &groupOption, &typeOption, &fileOption})
        if (parser.values(*single).size() > 1)
            refuse(QStringLiteral("--%1 given more than once").arg(single->names().first()));
    if (!parser.isSet(urlOption))
        refuse(QStringLiteral("--url is missing"));
    if (!parser.isSet(instituteOption))
        refuse(QStringLiteral("--institute is missing"));
    if (!parser.isSet(nameOption))
        refuse(QStringLiteral("--name is missing"));

    const QString url = serverUrl(parser.value(urlOption));
    const QString institute = instituteName(parser.values(instituteOption));
    const QString name = oneLine(QStringLiteral("name"), parser.value(nameOption));
    const QString email = parser.isSet(emailOption)
        ? oneLine(QStringLiteral("email"), parser.value(emailOption)) : QString();

    const bool groupComputer = parser.isSet(groupOption);
    const bool supervisor = parser.isSet(typeOption);
    int userType = 0;
    if (supervisor) {
        userType = number(QStringLiteral("user-type"), parser.value(typeOption));
        if (userType >= 0)
            refuse(QStringLiteral("--user-type must be negative for a supervisor computer "
                                  "(leave it out for a student's)"));
    }

    QString group = QStringLiteral("no");
    int member = 0;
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

    const QList<Setting> settings{
        {"url", url},
        {"nickname", name},
        {"nameBrimol", institute},
        {"email", email},
        {"id_user", QString::number(member)},
        {"group", group},
        {"type_user", QString::number(userType)},
    };

    QString path = parser.value(fileOption);
    if (path.isEmpty()) {
        // Where the client's QSettings("QVorlesk", "Settings") looks.
        path = QSettings(QStringLiteral("QVorlesk"), QStringLiteral("Settings")).fileName();
    }
    path = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(path).isDir())
        refuse(QStringLiteral("--file '%1' is a folder").arg(path));
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        std::fprintf(stderr, "vorlesk-provision: cannot make the folder of %s\n",
                     QFile::encodeName(path).constData());
        return exitWriteFailed;
    }

    {
        QSettings out(path, QSettings::IniFormat);
        out.setIniCodec("UTF-8");
        out.clear();
        for (const Setting &s : settings)
            out.setValue(QLatin1String(s.key), s.value);
        out.sync();
        if (out.status() != QSettings::NoError) {
            std::fprintf(stderr, "vorlesk-provision: cannot write %s\n",
                         QFile::encodeName(path).constData());
            return exitWriteFailed;
        }
    }
    // Read it back as the client does.
    QSettings check(path, QSettings::IniFormat);
    check.setIniCodec("UTF-8");
    for (const Setting &s : settings) {
        const QVariant v = check.value(QLatin1String(s.key));
        if (v.type() != QVariant::String || v.toString() != s.value) {
            std::fprintf(stderr, "vorlesk-provision: %s does not read back as written (key %s)\n",
                         QFile::encodeName(path).constData(), s.key);
            return exitWriteFailed;
        }
    }

    const QString kind = supervisor ? QStringLiteral("supervisor computer, user type %1").arg(userType)
                                    : groupComputer ? QStringLiteral("group computer")
                                                    : QStringLiteral("student computer");
    const QString who = groupComputer ? QStringLiteral("group %1").arg(group)
                                      : QStringLiteral("member %1").arg(member);
    std::printf("vorlesk-provision: wrote %s (%s, %s)\n", QFile::encodeName(path).constData(),
                kind.toUtf8().constData(), who.toUtf8().constData());
    return 0;
}
