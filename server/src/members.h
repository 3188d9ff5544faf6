// Members from outside text: the rules of the admin tool's add-member and
// import-members, which the console's import follows too.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store.h"

namespace vorlesk {

// What is wrong with an input, in the admin tool's words.
struct InputError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A whole number, blanks around it allowed.
int64_t wholeNumber(const std::string &what, const std::string &text);
// A text trimmed, refused when not UTF-8 or holding "|", "<", ">" or a control character.
std::string cleanText(const std::string &what, const std::string &text);
// number, name, e-mail, group, cohort, class; line prefixes each message.
Member memberFromRow(std::vector<std::string> row, const std::string &line);
// Every member of a CSV file (a first line without a number is a header);
// the first fault throws, so nothing is saved from a faulty file.
std::vector<Member> membersFromCsv(std::string_view data);

} // namespace vorlesk
