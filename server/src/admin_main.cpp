// vorlesk-admin: prepares and inspects the server's database.
#include "commands.h"
#include "csv.h"
#include "grades.h"
#include "keyfile.h"
#include "keys.h"
#include "members.h"
#include "password.h"
#include "store.h"
#include "text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace vorlesk;

namespace {

// Counted in characters, not bytes. The help text of set-password and the usage table repeat the
// number by hand, so change them together.
const size_t kMinPasswordLength = 10;

// Exit status 1 is for a command that failed; usageError uses 2 for a wrong command line.
// std::exit flushes stdout but does not unwind the stack, so the destructors of the callers'
// locals, the open store among them, do not run.
[[noreturn]] void fail(const std::string &msg)
{
    std::fprintf(stderr, "vorlesk-admin: %s\n", msg.c_str());
    std::exit(1);
}

// Every text that comes from the database is printed through this: a line
// break, a tab or an escape sequence in a name or an answer shows as such
// instead of acting on the terminal or splitting the columns.
std::string shown(const std::string &text) { return escapeText(text); }

// Written by length, so a zero byte inside the line does not cut it short. Write errors are not
// looked at here: main checks stdout once at the end.
void printLine(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

std::string num(int64_t v) { return std::to_string(v); }

// Turns the InputError of the shared parser into this tool's error message and exit, so command
// handlers can use the result without a check of their own.
int64_t intArg(const std::string &what, const std::string &text)
{
    try {
        return wholeNumber(what, text);
    } catch (const InputError &e) {
        fail(e.what());
    }
}

std::string cleanArg(const std::string &what, const std::string &text)
{
    try {
        return cleanText(what, text);
    } catch (const InputError &e) {
        fail(e.what());
    }
}

// Positional arguments and "--name value" options; flags take no value.
struct Args
{
    std::vector<std::string> positional;
    // Each name occurs once: parseArgs refuses a repeated option.
    std::map<std::string, std::string> options;
    std::set<std::string> flags;
    bool has(const std::string &name) const { return options.count(name) > 0; }
    // An option that is absent and one given as an empty text both come back empty; ask has()
    // where the difference matters.
    std::string get(const std::string &name) const
    {
        auto it = options.find(name);
        return it == options.end() ? std::string() : it->second;
    }
};

// Declared ahead because the two types need each other: Context refers to its Command, and Command
// points to a function that takes a Context.
struct Command;

// What main hands to a command's function. main fills it by position, so the order of the fields
// matters.
struct Context
{
    // Refers to an entry of the static table in commands(), which lives as long as the program.
    const Command &command;
    Args args;
    std::string db;
    // Null until main has opened the database; by the time a command's function runs it is set and
    // the schema is in place.
    std::unique_ptr<Store> store;
    Clock clock;
};

// One row of the command table. The rows are written by position, so a new field must be added to
// each of them in the same place.
struct Command
{
    const char *name;
    const char *usage; // arguments, for the help text
    const char *summary;
    int positional; // exact count, or -1 for "any"
    std::vector<std::string> options; // allowed "--name value" options
    std::vector<std::string> flags; // allowed "--name" flags
    // Does the work, and also identifies the command: parseArgs and main compare this pointer to
    // find commands with special needs. Two rows may share a function, as add-supervisor and
    // add-teacher do; it then tells them apart by name.
    void (*run)(Context &);
};

// ---------------------------------------------------------------- helpers

// "-" is standard input: "sudo -u vorlesk" may not read the administrator's files.
std::string readFile(const std::string &path)
{
    if (path == "-") {
        std::stringstream ss;
        ss << std::cin.rdbuf();
        return ss.str();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

CsvRows readCsv(const std::string &path)
{
    // parseCsv gives no rows at all when a quote is left open, so a damaged file is refused as a
    // whole rather than read in part.
    auto rows = parseCsv(readFile(path));
    if (!rows)
        fail(path + ": a quoted field is not closed");
    return *rows;
}

// "--out -" is standard output, for "sudo -u vorlesk" runs that may not
// write in the administrator's folder.
bool toStandardOutput(const std::string &path) { return path == "-"; }

// Creates a new file with exactly this mode, whatever the umask. An existing
// file is never replaced when it may hold computer keys (they would be lost).
int createOutputFile(const std::string &path, mode_t mode, bool replace)
{
    // Standard output is used as it is: neither mode nor replace applies to it.
    if (toStandardOutput(path))
        return STDOUT_FILENO;
    // O_EXCL makes the test for an existing file and the creation one step, so nothing can appear
    // in between. With replace, O_TRUNC empties what is there.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), mode);
    if (fd < 0)
        fail("cannot create " + path + ": " + std::strerror(errno)
             + (errno == EEXIST ? " (choose a new file)" : ""));
    // open() lowers the mode by the umask and leaves the mode of an existing file alone. With
    // umask 077, for example, 0640 would come out as 0600 without this call.
    if (::fchmod(fd, mode) != 0)
        fail("cannot set the mode of " + path + ": " + std::strerror(errno));
    return fd;
}

// A keys file only readable by its owner, made before any key is stored, so
// that no key is issued that cannot be handed out.
int createSecretFile(const std::string &path) { return createOutputFile(path, 0600, false); }

// Takes over the descriptor: it is closed when the data is written, unless it is standard output.
void writeAll(int fd, const std::string &path, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // A signal arrived before anything was written; the same piece is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, otherwise the loop could run without end.
        if (n <= 0) {
            ::close(fd);
            fail("cannot write " + path + ": " + std::strerror(errno));
        }
        // A write may take only a part, mostly on pipes. Of 10 bytes, 4 may go first; done is then
        // 4 and the next round offers the other 6.
        done += size_t(n);
    }
    // Left open for what the program still prints. A pipe or a terminal cannot be synced either,
    // so fsync would report an error there.
    if (fd == STDOUT_FILENO)
        return;
    // Some errors, such as a full disk, may show only now. The callers report the file as written
    // after this has passed.
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        fail("cannot write " + path + ": " + std::strerror(errno));
}

// Exports are 0640: the administrator's, and his group's to read.
void writeOut(const Args &a, const std::string &data)
{
    if (!a.has("out")) {
        std::fwrite(data.data(), 1, data.size(), stdout);
        return;
    }
    // writeAll goes to the descriptor directly, past the buffer of stdio. Text already waiting in
    // that buffer must leave first or it would come out after the data.
    std::fflush(stdout);
    // Unlike a keys file an export may replace an older one, since it can be made again from the
    // database.
    writeAll(createOutputFile(a.get("out"), 0640, true), a.get("out"), data);
}

// Where the keys went, on standard error when they went to standard output.
std::string outName(const Args &a)
{
    return toStandardOutput(a.get("out")) ? std::string("standard output") : a.get("out");
}

// With "--out -" standard output carries the CSV itself, so the message goes to standard error and
// does not end up as a row of the file. Call it only when --out was given.
void reportWritten(const Args &a, const std::string &line)
{
    if (toStandardOutput(a.get("out"))) {
        std::fflush(stdout);
        std::fprintf(stderr, "vorlesk-admin: %s\n", line.c_str());
    } else {
        printLine(line);
    }
}

std::string readPassword(const std::string &user)
{
    // At a terminal the password is typed twice without echo. From a pipe or a file a single line
    // is read, with no prompt and no second asking, so that scripts can use it.
    if (isatty(STDIN_FILENO)) {
        // Prompts go to standard error, so they are still seen when standard output is redirected.
        auto ask = [](const char *prompt) {
            std::fputs(prompt, stderr);
            std::fflush(stderr);
            // The settings as found are kept and put back after the line is read; without that the
            // shell would be left without echo.
            termios old {};
            tcgetattr(STDIN_FILENO, &old);
            termios quiet = old;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also throws away what was typed before the prompt, so stray keys do not
            // become part of the password.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            std::string line;
            std::getline(std::cin, line);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
            // With echo off the user's Enter does not move the cursor, so the line is ended here.
            std::fputs("\n", stderr);
            return line;
        };
        std::string first = ask(("Password for " + user + ": ").c_str());
        std::string second = ask("Again: ");
        if (first != second)
            fail("the two passwords differ");
        return first;
    }
    std::string line;
    std::getline(std::cin, line);
    // getline removes the line feed only: a line "abc\r\n" from a Windows file leaves "abc\r", and
    // the carriage return would become part of the password. Spaces are kept as typed.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int64_t supervisorType(const std::string &text)
{
    int64_t t = intArg("type", text);
    // Both ends are allowed: -104 and -100 pass, -105 and -99 do not.
    if (t < -104 || t > -100)
        fail("a supervisor type lies between -104 and -100");
    return t;
}

void putSupervisorChecked(Store &store, const Supervisor &s)
{
    // A display name may belong to one user only, because add-exam looks a teacher up by it.
    // Saving the same user again under his own name is no clash.
    auto clash = store.supervisorByName(s.displayName);
    if (clash && clash->user != s.user)
        fail("the display name \"" + shown(s.displayName) + "\" already belongs to " + shown(clash->user));
    store.putSupervisor(s);
}

// The row has the column order of the CSV import: number, name, email, group, cohort, class.
// add-member thus follows the same rules as import-members.
Member memberArg(std::vector<std::string> row)
{
    try {
        return memberFromRow(std::move(row), "");
    } catch (const InputError &e) {
        fail(e.what());
    }
}

// ---------------------------------------------------------------- members, supervisors, exams

void cmdInit(Context &c)
{
    // The work is already done at this point: main has created the database and its schema. This
    // only reports the result.
    printLine(
        "database ready: " + c.db
        + (c.store->settings().keysRequired ? " (computer keys required)" : " (computer keys not required)"));
}

void cmdAddMember(Context &c)
{
    Args &a = c.args;
    // Options that were not given go in as empty fields, just like empty columns of a CSV row.
    Member m = memberArg(
        {a.positional[0], a.positional[1], a.get("email"), a.get("group"), a.get("cohort"), a.get("class")});
    c.store->putMember(m);
    printLine("member " + num(m.number) + " saved");
}

void cmdImportMembers(Context &c)
{
    const std::string path = c.args.positional[0];
    std::vector<Member> ms;
    try {
        // The whole file is parsed before the first member is saved, so a bad line leaves the
        // database as it was.
        ms = membersFromCsv(readFile(path));
    } catch (const InputError &e) {
        // Messages that begin with "line " already say where the trouble is; the others get the
        // file's path in front.
        fail(std::string(e.what()).rfind("line ", 0) == 0 ? e.what() : path + ": " + e.what());
    }
    for (auto &m : ms)
        c.store->putMember(m);
    printLine(num(int64_t(ms.size())) + " members saved");
}

void cmdAddSupervisor(Context &c)
{
    Args &a = c.args;
    Supervisor s;
    s.user = cleanArg("user name", a.positional[0]);
    if (s.user.empty())
        fail("the user name is empty");
    s.displayName = cleanArg("display name", a.positional[1]);
    if (s.displayName.empty())
        fail("the display name is empty");
    // add-teacher shares this function but accepts no --type, so its type is fixed. For
    // add-supervisor the type is -100 unless --type says otherwise.
    const bool teacher = std::strcmp(c.command.name, "add-teacher") == 0;
    s.type = teacher ? kTeacherType : (a.has("type") ? supervisorType(a.get("type")) : -100);
    putSupervisorChecked(*c.store, s);
    // The hash is looked up in the store because s never had one filled in. The hint therefore
    // appears only while the saved supervisor has no password.
    printLine(
        shown(s.user) + " saved (type " + num(s.type) + ")"
        + (c.store->supervisor(s.user)->passwordHash.empty() ? "; give a password with set-password" : ""));
}

void cmdImportSupervisors(Context &c)
{
    auto rows = readCsv(c.args.positional[0]);
    std::vector<Supervisor> ss;
    for (size_t r = 0; r < rows.size(); ++r) {
        auto &row = rows[r];
        // Short rows are filled up to three columns so that row[2] can be read below. Columns
        // beyond the third stay and are ignored.
        row.resize(std::max<size_t>(row.size(), 3));
        std::string line = "line " + num(int64_t(r + 1)) + ": ";
        // Only the first row can be a header, and only if its third column holds text that is no
        // number. "user,display name,type" is skipped; "ali,Ali,-101" is data, and so is a first
        // row without a type.
        if (r == 0 && !trim(row[2]).empty() && !parseInt(trim(row[2])))
            continue; // a header line
        Supervisor s;
        s.user = cleanArg(line + "user name", row[0]);
        s.displayName = cleanArg(line + "display name", row[1]);
        if (s.user.empty() || s.displayName.empty())
            fail(line + "user name and display name are needed");
        // An empty type column means -100, the same default as in add-supervisor.
        s.type = trim(row[2]).empty() ? -100 : supervisorType(row[2]);
        ss.push_back(s);
    }
    // Saving begins once every row has been read and its names and type checked. Clashing display
    // names are looked for here, row by row, as they also depend on what is stored.
    for (auto &s : ss)
        putSupervisorChecked(*c.store, s);
    printLine(num(int64_t(ss.size())) + " supervisors saved");
}

void cmdSetPassword(Context &c)
{
    const std::string &user = c.args.positional[0];
    // Checked before the password is asked for, so nobody types one twice for a mistyped user
    // name.
    if (!c.store->supervisor(user))
        fail("no supervisor " + shown(user));
    std::string pwd = readPassword(user);
    // Comes before the length check, because counting characters makes sense only for valid UTF-8.
    // Ten Arabic letters, for instance, are 20 bytes but count as 10.
    if (!validUtf8(pwd))
        fail("the password is not UTF-8 text");
    if (utf8Length(pwd) < kMinPasswordLength)
        fail("a password needs at least " + num(int64_t(kMinPasswordLength)) + " characters");
    // Only the hash is handed to the store, not the password itself.
    c.store->setPasswordHash(user, hashPassword(pwd));
    printLine("password set for " + shown(user));
}

void cmdAddExam(Context &c)
{
    Args &a = c.args;
    // parseArgs does not demand these options for add-exam, so the first missing one is named
    // here. Later lines can then read each option without asking whether it was given.
    for (const char *k : {"subject", "cohort", "class", "teacher", "start", "minutes", "file"})
        if (!a.has(k))
            fail(std::string("add-exam needs --") + k);
    Exam e;
    e.subject = cleanArg("subject", a.get("subject"));
    e.cohort = intArg("cohort", a.get("cohort"));
    e.klass = intArg("class", a.get("class"));
    // The teacher by display name, or else by user name.
    auto teacher = c.store->supervisorByName(cleanArg("teacher", a.get("teacher")));
    // The display name goes first: if a text is one supervisor's display name and another's user
    // name, the first of the two gets the exam.
    if (!teacher)
        teacher = c.store->supervisor(a.get("teacher"));
    if (!teacher)
        fail("no teacher named " + shown(a.get("teacher")) + " (add one with add-teacher)");
    // Both names come from the supervisor found, so the exam carries the stored spelling even when
    // the command line gave a user name.
    e.teacher = teacher->displayName;
    e.teacherUser = teacher->user;
    auto start = normaliseDateTime(a.get("start"));
    if (!start)
        fail("the start is not \"yyyy-MM-dd hh:mm[:ss]\": " + shown(a.get("start")));
    e.start = *start;
    e.minutes = intArg("minutes", a.get("minutes"));
    if (e.minutes <= 0)
        fail("the duration must be at least one minute");
    std::string doc = readFile(a.get("file"));
    // Editors like to end a file with a line break. Only those at the very end are removed; breaks
    // inside the document stay.
    while (!doc.empty() && (doc.back() == '\n' || doc.back() == '\r'))
        doc.pop_back();
    if (!validUtf8(doc))
        fail("the exam document is not UTF-8 text");
    // These two characters separate parts of the server's replies, so a document holding one would
    // break the reply that carries it.
    if (doc.find_first_of("<>") != std::string::npos)
        fail("the exam document may not contain \"<\" or \">\"");
    // The part before the first "|" is the number of questions: "20|..." gives 20, while "0|..."
    // and "x|..." are refused.
    auto count = parseInt(split(doc, "|")[0]);
    if (!count || *count <= 0)
        fail("the exam document must start with its question count and \"|\"");
    e.document = doc;
    // A false result means the store already has an exam with this subject, cohort, class and
    // start. The id printed below is the one in e after this call.
    if (!c.store->addExam(e))
        fail("an exam of this subject, cohort, class and start exists already");
    printLine("exam " + num(e.id) + " added");
}

void cmdListMembers(Context &c)
{
    for (auto &m : c.store->members())
        printLine(num(m.number) + "\t" + shown(m.name) + "\t" + shown(m.email) + "\t" + shown(m.groupName)
                  + "\t" + num(m.cohort) + "\t" + num(m.klass));
}

void cmdListSupervisors(Context &c)
{
    // Tells only whether a password hash exists; the hash itself is never printed.
    for (auto &s : c.store->supervisors())
        printLine(shown(s.user) + "\t" + shown(s.displayName) + "\t" + num(s.type) + "\t"
                  + (s.passwordHash.empty() ? "no password" : "password set"));
}

void cmdListExams(Context &c)
{
    // Without a value to filter by, the exams of all teachers are listed. An exam with an empty
    // teacherUser is marked, as its teacher's name leads to no supervisor.
    for (auto &e : c.store->exams(std::nullopt))
        printLine(num(e.id) + "\t" + shown(e.start) + "\t" + shown(e.subject) + "\tcohort " + num(e.cohort)
                  + "\tclass " + num(e.klass) + "\t" + num(e.minutes) + " min\t" + shown(e.teacher)
                  + (e.teacherUser.empty() ? " (no such supervisor)" : " (" + shown(e.teacherUser) + ")"));
}

// Empty when lateMinutes finds nothing late under the grace period, so callers can append the
// result without a test of their own.
std::string lateNote(int64_t lateSeconds, int64_t grace)
{
    const int64_t late = lateMinutes(lateSeconds, grace);
    return late ? " (late " + num(late) + " min)" : std::string();
}

// The total, as the export writes it; the grade as stored is in history.
std::string gradeShown(const std::string &grade)
{
    const std::string total = gradeTotal(grade);
    return total.empty() ? std::string("not graded") : "grade " + total;
}

void cmdListSubmissions(Context &c)
{
    std::vector<Submission> subs;
    if (c.args.has("exam")) {
        subs = c.store->submissionsOfExam(intArg("exam", c.args.get("exam")));
    } else {
        // Without --exam the submissions are gathered exam by exam, in the order in which the
        // store lists the exams.
        for (auto &e : c.store->exams(std::nullopt))
            for (auto &s : c.store->submissionsOfExam(e.id))
                subs.push_back(s);
    }
    // Read once, so all lines of one listing are judged by the same grace period.
    const int64_t grace = c.store->settings().lateGraceSeconds;
    for (auto &s : subs) {
        printLine(num(s.id) + "\texam " + num(s.examId) + "\tmember " + num(s.member) + "\t"
                  + shown(s.memberName) + "\t" + shown(s.received) + lateNote(s.lateSeconds, grace) + "\t"
                  + gradeShown(s.grade) + "\t" + shown(s.title));
        // Answers get a line of their own that starts with a tab, which keeps the columns of the
        // main line the same with and without --answers.
        if (c.args.flags.count("answers"))
            printLine("\t" + shown(s.answers));
    }
}

void cmdHistory(Context &c)
{
    const int64_t id = intArg("submission", c.args.positional[0]);
    auto s = c.store->submission(id);
    if (!s)
        fail("no submission " + num(id));
    const int64_t grace = c.store->settings().lateGraceSeconds;
    printLine("submission " + num(s->id) + "\texam " + num(s->examId) + "\tmember " + num(s->member) + "\t"
              + shown(s->memberName) + "\thanded in " + shown(s->handedIn) + lateNote(s->lateSeconds, grace)
              + "\tgrade \"" + shown(s->grade) + "\"");
    // One pair of lines for each version: its data, then its answers. The version number is what
    // restore takes, "shown" marks the version the lists use, and "-" stands for a source or key
    // that was not recorded.
    for (const SubmissionVersion &v : c.store->versions(id)) {
        printLine("version " + num(v.id) + "\t" + v.kind + "\t" + shown(v.received)
                  + lateNote(v.lateSeconds, grace) + "\tfrom " + (v.source.empty() ? "-" : shown(v.source))
                  + "\tkey " + (v.keyId ? num(v.keyId) : "-") + (v.shown ? "\tshown" : "") + "\t"
                  + shown(v.title));
        printLine("\t" + shown(v.answers));
    }
}

void cmdRestore(Context &c)
{
    const int64_t id = intArg("version", c.args.positional[0]);
    const int64_t submission = c.store->restoreVersion(id);
    // restoreVersion returns the submission's number, or 0 if there is no such version; 0 is not
    // looked up and leads to the error below.
    auto sub = submission ? c.store->submission(submission) : std::nullopt;
    if (!sub)
        fail("no version " + num(id));
    printLine("version " + num(id) + " is now shown for submission " + num(sub->id) + " (member "
              + num(sub->member) + ", exam " + num(sub->examId) + ")");
    // Restoring changes the answers shown but not the grade, so a grade given for another version
    // now stands beside these answers. The message points that out.
    if (!sub->grade.empty())
        printLine("its grading \"" + shown(sub->grade)
                  + "\" is kept: delete it in the client if it was given for "
                    "other answers");
}

// ---------------------------------------------------------------- grades

void cmdExportGrades(Context &c)
{
    const int64_t examId = intArg("exam", c.args.get("exam"));
    auto e = c.store->exam(examId);
    if (!e)
        fail("no exam " + num(examId));
    const std::string format = c.args.has("format") ? c.args.get("format") : "csv";
    if (format != "csv" && format != "xlsx")
        fail("--format is csv or xlsx");
    // Both formats are made from this one sheet, so they hold the same rows and the same late
    // minutes.
    const GradeSheet sheet =
        gradeSheet(*e, c.store->submissionsOfExam(examId), c.store->settings().lateGraceSeconds);
    if (format == "csv") {
        writeOut(c.args, gradeSheetCsv(sheet));
        return;
    }
    // Covers both ways to reach standard output, no --out and "--out -". Redirected to a file or a
    // pipe the workbook may go there.
    if ((!c.args.has("out") || toStandardOutput(c.args.get("out"))) && isatty(STDOUT_FILENO))
        fail("export-grades --format xlsx writes a workbook, not text for a terminal: give --out FILE.xlsx");
    try {
        // The workbook is built before writeOut opens the file, so if building it fails, an
        // earlier export of that name is still intact.
        writeOut(c.args, gradeSheetXlsx(sheet, e->subject));
    } catch (const std::runtime_error &err) {
        fail(err.what());
    }
}

// ---------------------------------------------------------------- computer keys

void storeKeys(Context &c, std::vector<ComputerKey> &keys, std::vector<std::string> &secrets)
{
    // Fills secrets in step with keys: secrets[i] belongs to keys[i]. The callers read the new id
    // from the keys afterwards.
    secrets = issueKeys(*c.store, keys, c.clock.nowText());
}

std::string keyLabel(const Args &a)
{
    // Without --label this is an empty text, which passes the check and gives a key with no label.
    std::string label = a.get("label");
    if (!validUtf8(label) || hasControlCharacters(label))
        fail("the label holds a control character or is not UTF-8 text");
    return trim(label);
}

void cmdIssueKey(Context &c)
{
    Args &a = c.args;
    // The table allows any number of arguments for this command, as it depends on the kind. The
    // count is therefore checked in each branch, and what fits none of them ends in the last one.
    const std::string kind = a.positional.empty() ? std::string() : a.positional[0];
    ComputerKey k;
    k.kind = kind;
    k.label = keyLabel(a);
    if (kind == "member" && a.positional.size() == 2) {
        const int64_t n = intArg("member number", a.positional[1]);
        if (!c.store->member(n))
            fail("no member " + num(n));
        k.subject = num(n);
    } else if (kind == "group" && a.positional.size() == 2) {
        k.subject = trim(a.positional[1]);
        bool known = false;
        // Outer spaces and the case of ASCII letters do not matter: " Group A" finds "group a".
        // Other letters must match exactly.
        for (const Member &m : c.store->members())
            known = known || asciiLower(trim(m.groupName)) == asciiLower(k.subject);
        // An empty group is refused even if some members have no group.
        if (k.subject.empty() || !known)
            fail("no member belongs to the group " + shown(k.subject));
    } else if (kind == "supervisor" && a.positional.size() <= 2) {
        // Without USER the subject stays empty, which makes it a key for any supervisor; list-keys
        // shows such a key as "*".
        if (a.positional.size() == 2) {
            k.subject = a.positional[1];
            if (!c.store->supervisor(k.subject))
                fail("no supervisor " + shown(k.subject));
        }
    } else {
        fail("issue-key takes: member NUMBER | group GROUP | supervisor [USER]");
    }
    // Opened after all checks on the subject, so a refused command leaves no empty file behind. -1
    // means there is no --out, and the key is then printed on the terminal line below.
    const int fd = a.has("out") ? createSecretFile(a.get("out")) : -1;
    std::vector<ComputerKey> keys = {k};
    std::vector<std::string> secrets;
    storeKeys(c, keys, secrets);
    if (fd >= 0)
        writeAll(fd, a.get("out"), keysCsv(keys, secrets, *c.store));
    const std::string who =
        k.kind == "supervisor" && k.subject.empty() ? "any supervisor" : k.kind + " " + shown(k.subject);
    if (a.has("out"))
        reportWritten(a, "key " + num(keys[0].id) + " for " + who + " written to " + outName(a));
    else
        printLine("key " + num(keys[0].id) + " for " + who + ": " + secrets[0]);
}

void cmdIssueKeys(Context &c)
{
    Args &a = c.args;
    // The conditions add up: with --cohort 2 --class 1 a member must meet both. One that is not
    // given lets everybody pass, so without any of them each member gets a key.
    const bool byCohort = a.has("cohort"), byClass = a.has("class"), byGroup = a.has("group");
    const int64_t cohort = byCohort ? intArg("cohort", a.get("cohort")) : 0;
    const int64_t klass = byClass ? intArg("class", a.get("class")) : 0;
    const std::string group = asciiLower(trim(a.get("group")));
    std::vector<ComputerKey> keys;
    for (const Member &m : c.store->members()) {
        if ((byCohort && m.cohort != cohort) || (byClass && m.klass != klass)
            || (byGroup && asciiLower(trim(m.groupName)) != group))
            continue;
        ComputerKey k;
        k.kind = "member";
        k.subject = num(m.number);
        k.label = keyLabel(a);
        keys.push_back(k);
    }
    // Stops before the file is created, so a filter that fits nobody leaves nothing behind.
    if (keys.empty())
        fail("no member matches");
    // The order matters: first the file, then the keys in the store, then the contents. A path
    // that cannot be created stops the command while no key has been issued.
    const int fd = createSecretFile(a.get("out"));
    std::vector<std::string> secrets;
    storeKeys(c, keys, secrets);
    writeAll(fd, a.get("out"), keysCsv(keys, secrets, *c.store));
    reportWritten(a, num(int64_t(keys.size())) + " member keys written to " + outName(a));
}

void cmdListKeys(Context &c)
{
    // An empty revoked time means the key is still valid. Revoked keys stay in the list with the
    // time they were revoked.
    for (const ComputerKey &k : c.store->keys())
        printLine(num(k.id) + "\t" + k.kind + "\t" + (k.subject.empty() ? "*" : shown(k.subject)) + "\t"
                  + shown(k.label) + "\tissued " + shown(k.created) + "\t"
                  + (k.revoked.empty() ? "valid" : "revoked " + shown(k.revoked)));
}

void cmdRevokeKey(Context &c)
{
    const int64_t id = intArg("key", c.args.positional[0]);
    // Returns false when there is no such key or it was revoked before; the message covers both
    // cases.
    if (!c.store->revokeKey(id, c.clock.nowText()))
        fail("no valid key " + num(id));
    printLine("key " + num(id) + " revoked");
}

// Extra minutes for one member of an exam (an accommodation): "login4"
// lists the exam with his own minutes and his sends are late only after them.
void cmdExtraTime(Context &c)
{
    const int64_t examId = intArg("exam", c.args.get("exam"));
    const int64_t member = intArg("member", c.args.get("member"));
    const int64_t minutes = intArg("minutes", c.args.get("minutes"));
    if (minutes < 0 || minutes > 600)
        fail("--minutes is 0 to 600");
    // Exam and member are looked up first, so a mistyped number gives an error instead of minutes
    // stored for nobody.
    auto e = c.store->exam(examId);
    if (!e)
        fail("no exam " + num(examId));
    if (!c.store->member(member))
        fail("no member " + num(member));
    c.store->setExtraTime(examId, member, minutes);
    // The message gives the total: an exam of 60 minutes with 15 extra is reported as 75. With 0
    // the member is back to the exam's own duration.
    if (minutes)
        printLine("member " + num(member) + " has " + num(e->minutes + minutes) + " minutes for exam "
                  + num(examId));
    else
        printLine("member " + num(member) + " has the exam's " + num(e->minutes) + " minutes for exam "
                  + num(examId));
}

// ---------------------------------------------------------------- settings

void cmdSettings(Context &c)
{
    const InstituteSettings s = c.store->settings();
    printLine(std::string("keys          ") + (s.keysRequired ? "required" : "optional"));
    // A negative number of minutes stands for "off"; 0 is a real value and means the exam is
    // listed from its start.
    printLine("list-window   "
              + (s.listWindowMinutes < 0 ? std::string("off")
                                         : num(s.listWindowMinutes) + " minutes before the start"));
    printLine("late-grace    " + num(s.lateGraceSeconds) + " seconds");
    printLine(std::string("withhold      ") + (s.examsWithheld ? "on" : "off"));
}

void cmdSet(Context &c)
{
    const std::string &name = c.args.positional[0];
    const std::string &value = c.args.positional[1];
    if (name == "keys") {
        if (value != "required" && value != "optional")
            fail("set keys takes required or optional");
        c.store->setFlag("keys_required", value == "required" ? 1 : 0);
        // Goes to standard error, so that standard output holds just the settings printed at the
        // end.
        if (value == "optional")
            std::fputs(
                "vorlesk-admin: without keys, anyone who knows a member number can fetch that member's "
                "exams and results and send in his name; the history keeps every send.\n",
                stderr);
    } else if (name == "list-window") {
        // "off" is stored as -1, which is why a typed negative number is refused: it must not
        // switch the window off by accident.
        int64_t minutes = value == "off" ? -1 : intArg("list-window", value);
        if (value != "off" && (minutes < 0 || minutes > 24 * 60))
            fail("list-window takes minutes from 0 to 1440, or off");
        c.store->setFlag("list_window_minutes", minutes);
    } else if (name == "late-grace") {
        int64_t seconds = intArg("late-grace", value);
        if (seconds < 0 || seconds > 24 * 3600)
            fail("late-grace takes seconds from 0 to 86400");
        c.store->setFlag("late_grace_seconds", seconds);
    } else {
        fail("unknown setting " + shown(name) + " (keys, list-window, late-grace)");
    }
    // Prints all settings as read back from the store, so the administrator sees what is now in
    // force.
    cmdSettings(c);
}

void cmdWithhold(Context &c)
{
    const std::string &v = c.args.positional[0];
    // Any other word is refused rather than taken as "off", so a typing mistake cannot show the
    // exams to the students.
    if (v != "on" && v != "off")
        fail("withhold takes on or off");
    c.store->setExamsWithheld(v == "on");
    printLine(v == "on" ? "exams withheld" : "exams shown");
}

// ---------------------------------------------------------------- the table

const char *teacherSummary()
{
    // Command keeps a plain pointer to its summary, so the text built here must outlive the table.
    // A static string does.
    static const std::string s = "a supervisor of type " + num(kTeacherType) + " (own exams only)";
    return s.c_str();
}

const std::vector<Command> &commands()
{
    // Built on the first call and kept until the program ends: main holds a pointer into it, and
    // Context a reference. Each row gives name, usage, summary, argument count, options, flags and
    // function, in that order.
    static const std::vector<Command> table = {
        {"init", "", "create the database (the only command that does)", 0, {}, {}, cmdInit},
        {"add-member",
         "NUMBER NAME [--email E] [--group G] [--cohort N] [--class N]",
         "add or replace a member",
         2,
         {"email", "group", "cohort", "class"},
         {},
         cmdAddMember},
        {"import-members",
         "FILE.csv",
         "members from CSV (- for standard input): number,name,email,group,cohort,class",
         1,
         {},
         {},
         cmdImportMembers},
        {"add-supervisor",
         "USER DISPLAY-NAME [--type -100..-104]",
         "add or replace a supervisor",
         2,
         {"type"},
         {},
         cmdAddSupervisor},
        {"add-teacher", "USER DISPLAY-NAME", teacherSummary(), 2, {}, {}, cmdAddSupervisor},
        {"import-supervisors",
         "FILE.csv",
         "supervisors from CSV: user,display name,type",
         1,
         {},
         {},
         cmdImportSupervisors},
        {"set-password",
         "USER",
         "at least 10 characters, from the terminal or the first line of standard input",
         1,
         {},
         {},
         cmdSetPassword},
        {"add-exam",
         "--subject S --cohort N --class N --teacher NAME-OR-USER --start \"yyyy-MM-dd hh:mm[:ss]\" "
         "--minutes N "
         "--file DOCUMENT|-",
         "add an exam from a document file",
         0,
         {"subject", "cohort", "class", "teacher", "start", "minutes", "file"},
         {},
         cmdAddExam},
        {"list-members", "", "", 0, {}, {}, cmdListMembers},
        {"list-supervisors", "", "", 0, {}, {}, cmdListSupervisors},
        {"list-exams", "", "", 0, {}, {}, cmdListExams},
        {"list-submissions",
         "[--exam ID] [--answers]",
         "the version each list shows",
         0,
         {"exam"},
         {"answers"},
         cmdListSubmissions},
        {"history",
         "SUBMISSION",
         "every version of a submission: sends, late sends, edits",
         1,
         {},
         {},
         cmdHistory},
        {"restore", "VERSION", "show that version of its submission in the lists", 1, {}, {}, cmdRestore},
        {"export-grades",
         "--exam ID [--format csv|xlsx] [--out FILE | --out -]",
         "grades as CSV (UTF-8 with BOM) or an .xlsx workbook (right to left)",
         0,
         {"exam", "out", "format"},
         {},
         cmdExportGrades},
        {"extra-time",
         "--exam ID --member N --minutes M",
         "extra minutes for one member of an exam (0 removes them)",
         0,
         {"exam", "member", "minutes"},
         {},
         cmdExtraTime},
        {"issue-key",
         "member NUMBER | group GROUP | supervisor [USER]  [--label L] [--out FILE.csv | --out -]",
         "a new computer key (without USER: for any supervisor)",
         -1,
         {"label", "out"},
         {},
         cmdIssueKey},
        {"issue-keys",
         "--out FILE.csv|- [--cohort N] [--class N] [--group G] [--label L]",
         "a member key for each member (of a cohort, class or group)",
         0,
         {"out", "cohort", "class", "group", "label"},
         {},
         cmdIssueKeys},
        {"list-keys", "", "keys by number, never the keys themselves", 0, {}, {}, cmdListKeys},
        {"revoke-key", "ID", "", 1, {}, {}, cmdRevokeKey},
        {"settings", "", "computer keys, listing window, late grace, display switch", 0, {}, {}, cmdSettings},
        {"set",
         "keys required|optional | list-window MINUTES|off | late-grace SECONDS",
         "",
         2,
         {},
         {},
         cmdSet},
        {"withhold", "on|off", "hide or show the exams to the students", 1, {}, {}, cmdWithhold},
    };
    return table;
}

void usage(FILE *out)
{
    std::fputs(
        "usage: vorlesk-admin --db DATABASE COMMAND [ARGUMENTS]   (or VORLESK_DB=DATABASE)\ncommands:\n",
        out);
    for (const Command &c : commands()) {
        // The space is added only if arguments follow, so commands without any do not end in a
        // blank.
        std::string line = std::string("  ") + c.name + (*c.usage ? " " : "") + c.usage;
        std::fprintf(out, "%s\n", line.c_str());
        if (*c.summary)
            std::fprintf(out, "      %s\n", c.summary);
    }
    std::fputs("Texts may not contain \"|\", \"<\" or \">\" (they separate the server's replies).\n"
               "--out - writes to standard output; a file is made 0600 (keys) or 0640 (exports),\n"
               "whatever the umask.\n",
               out);
}

// Exit status 2 lets a script tell a wrong command line from a command that ran and failed.
[[noreturn]] void usageError(const std::string &msg)
{
    std::fprintf(stderr, "vorlesk-admin: %s (see --help)\n", msg.c_str());
    std::exit(2);
}

// Reads what follows the command's name, from index from on. Options and positional arguments may
// be mixed in any order, and only the names in the command's row are accepted.
Args parseArgs(const Command &cmd, int argc, char **argv, int from)
{
    Args a;
    auto allowed = [](const std::vector<std::string> &names, const std::string &n) {
        for (auto &x : names)
            if (x == n)
                return true;
        return false;
    };
    for (int i = from; i < argc; ++i) {
        std::string s = argv[i];
        // "--5" is a negative number written oddly, not an option.
        if (s.rfind("--", 0) == 0 && s.size() > 2 && !(s[2] >= '0' && s[2] <= '9')) {
            std::string name = s.substr(2);
            if (allowed(cmd.flags, name)) {
                a.flags.insert(name);
            } else if (allowed(cmd.options, name)) {
                // An option takes the next argument whatever it looks like, so "--type -101" and
                // "--out -" work.
                if (i + 1 >= argc)
                    usageError("--" + name + " needs a value");
                if (a.options.count(name))
                    usageError("--" + name + " given twice");
                a.options[name] = argv[++i];
            } else {
                usageError(std::string(cmd.name) + " takes no option --" + shown(name));
            }
        } else {
            // Also takes a single "-", a negative number such as "-5" and a bare "--".
            a.positional.push_back(s);
        }
    }
    // -1 in the table switches this check off, and the command counts its arguments itself.
    if (cmd.positional >= 0 && int(a.positional.size()) != cmd.positional)
        usageError(std::string("usage: ") + cmd.name + " " + cmd.usage);
    // The table says which options are allowed but not which are required. Those are checked here,
    // by the command's function, before the database is opened.
    if (cmd.run == cmdIssueKeys && !a.has("out"))
        usageError("issue-keys needs --out FILE.csv (or --out - for standard output)");
    if (cmd.run == cmdExtraTime && !(a.has("exam") && a.has("member") && a.has("minutes")))
        usageError("extra-time needs --exam ID --member N --minutes M");
    if (cmd.run == cmdExportGrades && !a.has("exam"))
        usageError("export-grades needs --exam ID");
    return a;
}

} // namespace

int main(int argc, char **argv)
{
    std::string db;
    int i = 1;
    // Only --db and --help are read here, and only in front of the command. The first other
    // argument ends the loop and is taken as the command's name; what comes after it belongs to
    // parseArgs.
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--db" && i + 1 < argc) {
            db = argv[++i];
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            break;
        }
    }
    // --db wins over the environment variable, which is used only when the option gave nothing.
    if (db.empty())
        if (const char *env = std::getenv("VORLESK_DB"))
            db = env;
    if (i >= argc)
        usageError("no command given");
    const std::string name = argv[i++];
    const Command *cmd = nullptr;
    for (const Command &c : commands())
        if (name == c.name)
            cmd = &c;
    if (!cmd)
        usageError("unknown command " + shown(name));
    // Comes after the command is known, so a mistyped command is reported first; --help has
    // already returned and needs no database.
    if (db.empty())
        usageError("no database given (--db DATABASE or VORLESK_DB)");

    // The arguments are parsed while the context is built, with the store still null. A wrong
    // command line therefore ends the program before the database is touched.
    Context c {*cmd, parseArgs(*cmd, argc, argv, i), db, nullptr, Clock()};
    try {
        // Only init makes a database: a mistyped path is an error, not an empty institute.
        const bool init = cmd->run == cmdInit;
        try {
            c.store = openStore(db, init);
        } catch (const StoreError &e) {
            // For init the advice to run init would be no help, so the error goes on to the outer
            // handler with its own text.
            if (init)
                throw;
            fail("no database at " + db + " (" + e.what() + "); create one with init");
        }
        // The file could be opened but has none of the server's tables, for example because the
        // path names some other database. It is refused before ensureSchema could add tables to
        // it.
        if (!init && !c.store->hasSchema())
            fail(db + " holds no Vorlesk database; create one with init");
        c.store->ensureSchema();
        // Handlers report expected errors through fail. An exception from the store or a library
        // that they do not catch ends up below, with the same message form and exit status 1.
        cmd->run(c);
    } catch (const std::exception &e) {
        fail(e.what());
    }
    // Output may still sit in the buffer, and a full disk or a closed pipe shows only when it is
    // written. Flushing first lets ferror see that, and a listing cut short then ends with status
    // 1.
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
}
