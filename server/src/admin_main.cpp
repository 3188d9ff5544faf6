// vorlesk-admin: prepares and inspects the server's database.
#include "password.h"
#include "store.h"
#include "text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <termios.h>
#include <unistd.h>

using namespace vorlesk;

namespace {

[[noreturn]] void fail(const std::string& msg)
{
    std::fprintf(stderr, "vorlesk-admin: %s\n", msg.c_str());
    std::exit(1);
}

void usage(FILE* out)
{
    std::fputs(
        "usage: vorlesk-admin --db DATABASE COMMAND [ARGUMENTS]\n"
        "commands:\n"
        "  init                                   create the database (safe to repeat)\n"
        "  add-member NUMBER NAME [--email E] [--group G] [--cohort N] [--class N]\n"
        "  import-members FILE.csv                number,name,email,group,cohort,class\n"
        "  add-supervisor USER DISPLAY-NAME [--type -100..-104]\n"
        "  add-teacher USER DISPLAY-NAME          a supervisor of type -101 (own exams only)\n"
        "  import-supervisors FILE.csv            user,display name,type\n"
        "  set-password USER                      read from the terminal, or from the first\n"
        "                                         line of standard input when it is not one\n"
        "  add-exam --subject S --cohort N --class N --teacher NAME-OR-USER\n"
        "           --start \"yyyy-MM-dd hh:mm[:ss]\" --minutes N --file DOCUMENT\n"
        "  list-members | list-supervisors | list-exams\n"
        "  list-submissions [--exam ID] [--answers]\n"
        "  withhold on|off                        hide or show the exams to the students\n"
        "Texts may not contain \"|\", \"<\" or \">\" (they separate the server's replies).\n",
        out);
}

int64_t intArg(const std::string& what, const std::string& text)
{
    auto v = parseInt(trim(text));
    if (!v)
        fail(what + " is not a whole number: " + text);
    return *v;
}

std::string cleanText(const std::string& what, const std::string& text)
{
    std::string t = trim(text);
    if (!validUtf8(t))
        fail(what + " is not UTF-8 text");
    if (hasReserved(t))
        fail(what + " may not contain \"|\", \"<\" or \">\": " + t);
    return t;
}

// Splits positional arguments from "--name value" options.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::map<std::string, bool> flags;
};

Args parseArgs(int argc, char** argv, int from, const std::vector<std::string>& flagNames)
{
    Args a;
    for (int i = from; i < argc; ++i) {
        std::string s = argv[i];
        if (s.rfind("--", 0) == 0 && s.size() > 2 && !(s.size() > 2 && (s[2] >= '0' && s[2] <= '9'))) {
            std::string name = s.substr(2);
            bool isFlag = false;
            for (auto& f : flagNames)
                isFlag = isFlag || f == name;
            if (isFlag) {
                a.flags[name] = true;
            } else {
                if (i + 1 >= argc)
                    fail("--" + name + " needs a value");
                a.options[name] = argv[++i];
            }
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

// RFC 4180 records; a first line without a comma but with ";" switches to ";".
std::vector<std::vector<std::string>> readCsv(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string data = ss.str();
    if (data.rfind("\xEF\xBB\xBF", 0) == 0)
        data.erase(0, 3);
    std::string firstLine = data.substr(0, data.find('\n'));
    char sep = (firstLine.find(',') == std::string::npos && firstLine.find(';') != std::string::npos) ? ';' : ',';
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < data.size() && data[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == sep) {
            row.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
            if (any || !field.empty()) {
                row.push_back(field);
                rows.push_back(row);
            }
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (quoted)
        fail(path + ": a quoted field is not closed");
    if (any || !field.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

std::string readPassword(const std::string& user)
{
    if (isatty(STDIN_FILENO)) {
        auto ask = [](const char* prompt) {
            std::fputs(prompt, stderr);
            std::fflush(stderr);
            termios old{};
            tcgetattr(STDIN_FILENO, &old);
            termios quiet = old;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            std::string line;
            std::getline(std::cin, line);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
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
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int64_t supervisorType(const std::string& text)
{
    int64_t t = intArg("type", text);
    if (t < -104 || t > -100)
        fail("a supervisor type lies between -104 and -100");
    return t;
}

void putSupervisorChecked(Store& store, const Supervisor& s)
{
    auto clash = store.supervisorByName(s.displayName);
    if (clash && clash->user != s.user)
        fail("the display name \"" + s.displayName + "\" already belongs to " + clash->user);
    store.putSupervisor(s);
}

} // namespace

int main(int argc, char** argv)
{
    std::string db;
    int i = 1;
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
    if (db.empty())
        if (const char* env = std::getenv("VORLESK_DB"))
            db = env;
    if (db.empty() || i >= argc) {
        usage(stderr);
        return 2;
    }
    std::string cmd = argv[i++];

    try {
        auto store = openStore(db);
        store->ensureSchema();
        Args a = parseArgs(argc, argv, i, {"answers"});
        auto need = [&](size_t n) {
            if (a.positional.size() != n) {
                usage(stderr);
                std::exit(2);
            }
        };

        if (cmd == "init") {
            need(0);
            std::printf("database ready: %s\n", db.c_str());
        } else if (cmd == "add-member") {
            need(2);
            Member m;
            m.number = intArg("member number", a.positional[0]);
            m.name = cleanText("name", a.positional[1]);
            m.email = cleanText("e-mail", a.options["email"]);
            m.groupName = cleanText("group", a.options["group"]);
            m.cohort = a.options.count("cohort") ? intArg("cohort", a.options["cohort"]) : 0;
            m.klass = a.options.count("class") ? intArg("class", a.options["class"]) : 0;
            store->putMember(m);
            std::printf("member %lld saved\n", static_cast<long long>(m.number));
        } else if (cmd == "import-members") {
            need(1);
            auto rows = readCsv(a.positional[0]);
            std::vector<Member> ms;
            for (size_t r = 0; r < rows.size(); ++r) {
                auto& row = rows[r];
                row.resize(std::max<size_t>(row.size(), 6));
                std::string line = "line " + std::to_string(r + 1) + ": ";
                if (r == 0 && !parseInt(trim(row[0])))
                    continue; // a header line
                Member m;
                m.number = intArg(line + "member number", row[0]);
                m.name = cleanText(line + "name", row[1]);
                m.email = cleanText(line + "e-mail", row[2]);
                m.groupName = cleanText(line + "group", row[3]);
                m.cohort = trim(row[4]).empty() ? 0 : intArg(line + "cohort", row[4]);
                m.klass = trim(row[5]).empty() ? 0 : intArg(line + "class", row[5]);
                ms.push_back(m);
            }
            for (auto& m : ms)
                store->putMember(m);
            std::printf("%zu members saved\n", ms.size());
        } else if (cmd == "add-supervisor" || cmd == "add-teacher") {
            need(2);
            Supervisor s;
            s.user = cleanText("user name", a.positional[0]);
            if (s.user.empty())
                fail("the user name is empty");
            s.displayName = cleanText("display name", a.positional[1]);
            if (s.displayName.empty())
                fail("the display name is empty");
            s.type = cmd == "add-teacher" ? -101 : (a.options.count("type") ? supervisorType(a.options["type"]) : -100);
            putSupervisorChecked(*store, s);
            std::printf("%s saved (type %lld)%s\n", s.user.c_str(), static_cast<long long>(s.type),
                        store->supervisor(s.user)->passwordHash.empty() ? "; give a password with set-password" : "");
        } else if (cmd == "import-supervisors") {
            need(1);
            auto rows = readCsv(a.positional[0]);
            std::vector<Supervisor> ss;
            for (size_t r = 0; r < rows.size(); ++r) {
                auto& row = rows[r];
                row.resize(std::max<size_t>(row.size(), 3));
                std::string line = "line " + std::to_string(r + 1) + ": ";
                if (r == 0 && !trim(row[2]).empty() && !parseInt(trim(row[2])))
                    continue; // a header line
                Supervisor s;
                s.user = cleanText(line + "user name", row[0]);
                s.displayName = cleanText(line + "display name", row[1]);
                if (s.user.empty() || s.displayName.empty())
                    fail(line + "user name and display name are needed");
                s.type = trim(row[2]).empty() ? -100 : supervisorType(row[2]);
                ss.push_back(s);
            }
            for (auto& s : ss)
                putSupervisorChecked(*store, s);
            std::printf("%zu supervisors saved\n", ss.size());
        } else if (cmd == "set-password") {
            need(1);
            if (!store->supervisor(a.positional[0]))
                fail("no supervisor " + a.positional[0]);
            std::string pwd = readPassword(a.positional[0]);
            if (pwd.empty())
                fail("an empty password is not accepted");
            store->setPasswordHash(a.positional[0], hashPassword(pwd));
            std::printf("password set for %s\n", a.positional[0].c_str());
        } else if (cmd == "add-exam") {
            need(0);
            for (const char* k : {"subject", "cohort", "class", "teacher", "start", "minutes", "file"})
                if (!a.options.count(k))
                    fail(std::string("add-exam needs --") + k);
            Exam e;
            e.subject = cleanText("subject", a.options["subject"]);
            e.cohort = intArg("cohort", a.options["cohort"]);
            e.klass = intArg("class", a.options["class"]);
            // The teacher by display name, or else by user name.
            auto teacher = store->supervisorByName(cleanText("teacher", a.options["teacher"]));
            if (!teacher)
                teacher = store->supervisor(a.options["teacher"]);
            if (!teacher)
                fail("no teacher named " + a.options["teacher"] + " (add one with add-teacher)");
            e.teacher = teacher->displayName;
            auto start = normaliseDateTime(a.options["start"]);
            if (!start)
                fail("the start is not \"yyyy-MM-dd hh:mm[:ss]\": " + a.options["start"]);
            e.start = *start;
            e.minutes = intArg("minutes", a.options["minutes"]);
            if (e.minutes <= 0)
                fail("the duration must be at least one minute");
            std::ifstream in(a.options["file"], std::ios::binary);
            if (!in)
                fail("cannot read " + a.options["file"]);
            std::stringstream ss;
            ss << in.rdbuf();
            std::string doc = ss.str();
            while (!doc.empty() && (doc.back() == '\n' || doc.back() == '\r'))
                doc.pop_back();
            if (!validUtf8(doc))
                fail("the exam document is not UTF-8 text");
            if (doc.find_first_of("<>") != std::string::npos)
                fail("the exam document may not contain \"<\" or \">\"");
            auto count = parseInt(split(doc, "|")[0]);
            if (!count || *count <= 0)
                fail("the exam document must start with its question count and \"|\"");
            e.document = doc;
            if (!store->addExam(e))
                fail("an exam of this subject, cohort, class and start exists already");
            std::printf("exam %lld added\n", static_cast<long long>(e.id));
        } else if (cmd == "list-members") {
            need(0);
            for (auto& m : store->members())
                std::printf("%lld\t%s\t%s\t%s\t%lld\t%lld\n", static_cast<long long>(m.number), m.name.c_str(),
                            m.email.c_str(), m.groupName.c_str(), static_cast<long long>(m.cohort),
                            static_cast<long long>(m.klass));
        } else if (cmd == "list-supervisors") {
            need(0);
            for (auto& s : store->supervisors())
                std::printf("%s\t%s\t%lld\t%s\n", s.user.c_str(), s.displayName.c_str(),
                            static_cast<long long>(s.type), s.passwordHash.empty() ? "no password" : "password set");
        } else if (cmd == "list-exams") {
            need(0);
            for (auto& e : store->exams(std::nullopt))
                std::printf("%lld\t%s\t%s\tcohort %lld\tclass %lld\t%lld min\t%s\n", static_cast<long long>(e.id),
                            e.start.c_str(), e.subject.c_str(), static_cast<long long>(e.cohort),
                            static_cast<long long>(e.klass), static_cast<long long>(e.minutes), e.teacher.c_str());
        } else if (cmd == "list-submissions") {
            need(0);
            std::vector<Submission> subs;
            if (a.options.count("exam")) {
                subs = store->submissionsOfExam(intArg("exam", a.options["exam"]));
            } else {
                for (auto& e : store->exams(std::nullopt))
                    for (auto& s : store->submissionsOfExam(e.id))
                        subs.push_back(s);
            }
            for (auto& s : subs) {
                std::printf("%lld\texam %lld\tmember %lld\t%s\t%s\tgrade \"%s\"\t%s\n", static_cast<long long>(s.id),
                            static_cast<long long>(s.examId), static_cast<long long>(s.member), s.memberName.c_str(),
                            s.received.c_str(), s.grade.c_str(), s.title.c_str());
                if (a.flags["answers"])
                    std::printf("\t%s\n", s.answers.c_str());
            }
        } else if (cmd == "withhold") {
            need(1);
            if (a.positional[0] != "on" && a.positional[0] != "off")
                fail("withhold takes on or off");
            store->setExamsWithheld(a.positional[0] == "on");
            std::printf("exams %s\n", a.positional[0] == "on" ? "withheld" : "shown");
        } else {
            std::fprintf(stderr, "vorlesk-admin: unknown command %s\n", cmd.c_str());
            usage(stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return 0;
}
