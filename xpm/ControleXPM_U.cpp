#include "ControleXPM_U.h"

TControleXPM::TControleXPM() {}
TControleXPM::~TControleXPM() {}
std::unique_ptr<TBitmap> TControleXPM::AbrirXPM(const TStringList&, bool) { throw std::runtime_error("AbrirXPM: not yet"); }
std::u16string TControleXPM::SalvarXPM(const TBitmap&) { throw std::runtime_error("SalvarXPM: not yet"); }
