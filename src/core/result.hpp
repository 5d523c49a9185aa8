#pragma once
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace kelvane {

// A failure carried as a value: the plain English message a command answers with, and the
// area's code (an enum of the area, see std::is_error_code_enum) for callers that decide on
// the kind of failure. Decide on the code, never on the text; a plain fail() has no code.
struct Error {
  std::string message;
  std::error_code code;
};

// Errors as values inside the shell; the command boundary turns them into the
// answer strings of the command table.
template <class T>
class [[nodiscard]] Result {
public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(m_state).message; }
  const Error& failure() const { return std::get<1>(m_state); }

private:
  std::variant<T, Error> m_state;
};

struct Unit {};

template <>
class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)), m_failed(true) {}
  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_error.message; }
  const Error& failure() const { return m_error; }

private:
  Error m_error;
  bool m_failed = false;
};

inline Error fail(std::string message) { return Error{std::move(message), {}}; }
inline Error fail(std::error_code code, std::string message) { return Error{std::move(message), code}; }
// A failure whose text is the code's own (its category's message).
inline Error fail(std::error_code code) { return Error{code.message(), code}; }
// The code's text, then ": " and what caused it.
inline Error fail_with_cause(std::error_code code, std::string_view cause) {
  std::string text = code.message();
  text.append(": ").append(cause);
  return Error{std::move(text), code};
}

} // namespace kelvane
