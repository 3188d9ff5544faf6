// The command set the client speaks: one form in, one reply payload out.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "form.h"
#include "store.h"
#include "text.h"

namespace vorlesk {

// Payload words of the server's own refusals (the client lower-cases all).
namespace reply {
inline constexpr const char* badRequest = "bad request";
inline constexpr const char* unknownCommand = "no cmd";
inline constexpr const char* tooLarge = "too large";
}

// The reply payload for one decoded form. Storage failures give the empty
// payload, which every client screen treats as "try again".
std::string handleCommand(const Form& form, Store& store, const Clock& clock);

// Body bytes in, payload out (a body that does not decode gives "bad request").
std::string handleBody(std::string_view body, Store& store, const Clock& clock);
// The same, the payload given to done: at once, or for a send once it is
// stored, possibly on another thread (the body is read before it returns).
void handleBodyLater(std::string_view body, Store& store, const Clock& clock, std::function<void(std::string)> done);

inline std::string envelope(const std::string& payload) { return "debut|" + payload + "|fin"; }

} // namespace vorlesk
