// A failure whose message keeps every character it was built with. The
// message of std::exception::what() ends at the first NUL, and a message may
// quote input (a payload's bad pair, a column's value) that holds one.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

class EFalha : public std::runtime_error {
public:
  explicit EFalha(const std::string& texto)
      : std::runtime_error(texto), FTexto(std::make_shared<const std::string>(texto)) {}
  explicit EFalha(const char* texto) : EFalha(std::string(texto)) {}

  // The whole message, UTF-8.
  const std::string& Texto() const noexcept { return *FTexto; }

private:
  std::shared_ptr<const std::string> FTexto;  // shared: copying a failure cannot fail
};

// The whole message of any failure: Texto() of an EFalha, what() of another.
inline std::string TextoDaFalha(const std::exception& falha) {
  if (auto* f = dynamic_cast<const EFalha*>(&falha)) return f->Texto();
  return falha.what();
}
