#pragma once
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace kelvane {

// The category of an area's error enum whose values count up from 1: its name and one text
// per value, in order. An area keeps its category in a function-local static reference to a
// heap object that is never destroyed: detached worker threads may still turn a failure into
// text while the process exits.
class EnumCategory final : public std::error_category {
public:
  EnumCategory(const char* name, std::initializer_list<const char*> texts) : m_name(name), m_texts(texts) {}
  const char* name() const noexcept override { return m_name; }
  std::string message(int code) const override {
    if (code < 1 || static_cast<std::size_t>(code) > m_texts.size()) return std::string(m_name) + " failure";
    return m_texts[static_cast<std::size_t>(code) - 1];
  }

private:
  const char* m_name;
  std::vector<const char*> m_texts;
};

} // namespace kelvane
