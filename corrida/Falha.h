// How a failure is put into words for the operator: the innermost message of
// a chain of nested failures, and a full stop after a last character whose
// code is above the full stop's (so "!", "." and ")" stay as they are).
#pragma once

#include <exception>
#include <string>

#include "FalhaComTexto.h"

inline std::string MensagemInterna(const std::exception& falha) {
  try {
    std::rethrow_if_nested(falha);
  } catch (const std::exception& interna) {
    std::string texto = MensagemInterna(interna);
    if (!texto.empty()) return texto;
  } catch (...) {
  }
  return TextoDaFalha(falha);  // every character, a NUL included
}

// UTF-8: a last byte above 0x7F belongs to a character above the full stop
// too; a last NUL is below it.
inline std::string MensagemDeFalha(const std::exception& falha) {
  std::string texto = MensagemInterna(falha);
  if (!texto.empty() && static_cast<unsigned char>(texto.back()) > '.') texto += '.';
  return texto;
}
