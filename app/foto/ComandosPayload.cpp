#include "Comandos.h"

void ComandoDecodificar(const TArgumentos&) { throw std::runtime_error("decodificar: ainda não disponível"); }
void ComandoConverter(const TArgumentos&) { throw std::runtime_error("converter: ainda não disponível"); }
