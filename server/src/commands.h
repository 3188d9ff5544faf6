// The command set the client speaks: one form in, one reply payload out.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "form.h"
#include "store.h"
#include "text.h"

namespace vorlesk {

class LoginGate;

// Payload words of the server's own refusals (the client lower-cases all).
namespace reply {
inline constexpr const char* badRequest = "bad request";
inline constexpr const char* unknownCommand = "no cmd";
inline constexpr const char* tooLarge = "too large";
}

// Who asks, for the password checks: the client's address (failures slow
// down its next checks) and the gate that runs them. Without a gate the
// checks run inline, neither remembered nor slowed down.
struct Caller {
    std::string address;
    LoginGate* gate = nullptr;
    // The store of whichever thread runs a command handed to the gate's pool.
    Store& (*threadStore)() = nullptr;
};

// The reply payload for one decoded form. Storage failures give the empty
// payload, which every client screen treats as "try again".
std::string handleCommand(const Form& form, Store& store, const Clock& clock, const Caller& caller = {});

// Body bytes in, payload out (a body that does not decode gives "bad request").
std::string handleBody(std::string_view body, Store& store, const Clock& clock);
// The same, the payload given to done: at once, for a send once it is
// stored, for a supervisor command whose password must be checked once the
// gate's pool has run it; possibly on another thread (the body is read
// before it returns). A full pool gives the empty payload at once.
void handleBodyLater(std::string_view body, Store& store, const Clock& clock, std::function<void(std::string)> done,
                     const Caller& caller = {});

// The commands that begin with the supervisor's password check.
bool needsLogin(std::string_view cmd);

// The largest answers text accepted for an exam (longer: "too large").
size_t answerLimit(const Exam& exam);

inline std::string envelope(const std::string& payload) { return "debut|" + payload + "|fin"; }

} // namespace vorlesk
