#pragma once

#include <string>
#include <utility>
#include <variant>

namespace korvalis {

// The error half of a Result: a message a user or a log reader can act on.
struct Error {
    std::string message;
};

// A value or an error with a message; returned early where the stored formats define no result
// code of their own.
template <class T>
class Result {
public:
    Result(T value) : m_data(std::move(value)) {}
    Result(Error error) : m_data(std::move(error)) {}

    bool Ok() const { return std::holds_alternative<T>(m_data); }
    explicit operator bool() const { return Ok(); }

    T& Value() { return std::get<T>(m_data); }
    const T& Value() const { return std::get<T>(m_data); }
    const std::string& ErrorMessage() const { return std::get<Error>(m_data).message; }

private:
    std::variant<T, Error> m_data;
};

// For operations that give nothing back but can fail.
struct Done {};
using Status = Result<Done>;

} // namespace korvalis
