// What the HTTP side knows of a request besides its body.
#pragma once
#include <string>

namespace vorlesk {

struct RequestInfo
{
    std::string path; // the path of the requested URL, which may carry a computer key
    std::string source; // the sender's address, as the audit log names it
};

} // namespace vorlesk
