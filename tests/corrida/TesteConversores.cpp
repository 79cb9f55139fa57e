// The converter threads the run and the check stand on: answers come back in
// the order the rows were handed in, each the one ConverterPayload gives on
// the calling thread (the same new payload, or the same failure, as raised),
// with the decoded photo when asked; rows still out when they go are dropped.
#include <zlib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ControleXPM_U.h"
#include "Conversores.h"
#include "Falha.h"
#include "PayloadFoto.h"
#include "Texto.h"

namespace {

// A legacy payload of a lado x lado image: the XPM writer's text, deflated,
// in hexadecimal; and its inflated size.
std::pair<std::u16string, std::int64_t> Legada(int lado) {
  TBitmap b;
  b.SetSize(lado, lado);
  for (int y = 0; y < lado; ++y)
    for (int x = 0; x < lado; ++x) b.SetPixel(x, y, TColor((x * 37 + y * 101 + lado) % 4093 * 0x010203));
  TControleXPM escritor;
  const std::string texto = TextoParaAnsi(escritor.SalvarXPM(b));
  uLongf tamanho = compressBound(static_cast<uLong>(texto.size()));
  std::string bytes(tamanho, '\0');
  if (compress2(reinterpret_cast<Bytef*>(bytes.data()), &tamanho, reinterpret_cast<const Bytef*>(texto.data()),
                static_cast<uLong>(texto.size()), 6) != Z_OK)
    throw std::runtime_error("compress2");
  static const char digitos[] = "0123456789ABCDEF";
  std::u16string hexa;
  for (std::size_t i = 0; i < tamanho; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    hexa += {char16_t(digitos[c >> 4]), char16_t(digitos[c & 15])};
  }
  return {hexa, static_cast<std::int64_t>(texto.size())};
}

// What the calling thread makes of a row: the new payload, or the failure's
// message and kind; and the photo shown.
struct TDesfecho {
  std::u16string Novo;
  std::string Falha;
  bool OutraClasse = false;
  std::optional<TBitmap> Mostrado;
  bool operator==(const TDesfecho&) const = default;
};

TDesfecho Aqui(const std::u16string& valor, std::int64_t tamanho) {
  TDesfecho d;
  try {
    d.Novo = ConverterPayload(valor, tamanho, [&](const TBitmap& b) { d.Mostrado = b; });
  } catch (const EFalha& e) {
    d.Falha = MensagemDeFalha(e);
  } catch (const std::exception& e) {
    d.Falha = MensagemDeFalha(e);
    d.OutraClasse = true;  // not EFalha: the kind is kept too
  }
  return d;
}

TDesfecho Dela(TConversao c) {
  TDesfecho d;
  d.Novo = std::move(c.Novo);
  if (c.Bitmap) d.Mostrado = *c.Bitmap;
  if (c.Falha) {
    try {
      std::rethrow_exception(c.Falha);
    } catch (const EFalha& e) {
      d.Falha = MensagemDeFalha(e);
    } catch (const std::exception& e) {
      d.Falha = MensagemDeFalha(e);
      d.OutraClasse = true;
    }
  }
  return d;
}

TEST(Conversores, RespostasNaOrdemEntregueIguaisAsDaThreadQueChama) {
  // Sound rows of every size among rows that fail at each step: bad
  // hexadecimal, a bad stream, no lines, an image without pixels.
  std::vector<std::pair<std::u16string, std::int64_t>> linhas;
  for (int i = 0; i < 40; ++i) {
    switch (i % 8) {
      case 3: linhas.push_back({u"78DAzz00", 10}); break;
      case 5: linhas.push_back({u"00112233445566778899", 40}); break;
      case 6: linhas.push_back({Legada(5).first, 0}); break;
      default: linhas.push_back(Legada(1 + (i * 13) % 60));
    }
  }
  std::vector<TDesfecho> esperados;
  for (const auto& [valor, tamanho] : linhas) esperados.push_back(Aqui(valor, tamanho));

  for (const unsigned threads : {1u, 2u, 4u}) {
    for (const bool comBitmap : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + (comBitmap ? " com bitmap" : " sem bitmap"));
      TConversores conversores(threads);
      EXPECT_EQ(conversores.Threads(), threads);
      std::vector<TDesfecho> obtidos;
      std::size_t entregues = 0;
      // As the run does: a few rows out, answers taken back one by one, some
      // before they are ready.
      while (obtidos.size() < linhas.size()) {
        while (entregues < linhas.size() && conversores.Fora() < 4) {
          TConversao c;
          c.Valor = linhas[entregues].first;
          c.Tamanho = linhas[entregues].second;
          c.ComBitmap = comBitmap;
          conversores.Entregar(std::move(c));
          ++entregues;
        }
        if (std::optional<TConversao> pronta = conversores.ReceberSePronta()) {
          obtidos.push_back(Dela(std::move(*pronta)));
        } else {
          obtidos.push_back(Dela(conversores.Receber()));
        }
      }
      EXPECT_EQ(conversores.Fora(), 0u);
      for (std::size_t i = 0; i < linhas.size(); ++i) {
        SCOPED_TRACE(i);
        TDesfecho esperado = esperados[i];
        if (!comBitmap) esperado.Mostrado.reset();
        EXPECT_TRUE(obtidos[i] == esperado) << (obtidos[i].Falha.empty() ? "convertida" : obtidos[i].Falha);
      }
    }
  }
}

// Rows still out when the converters go (a run stopped) are dropped, and
// the threads stop without waiting for them.
TEST(Conversores, LinhasAindaForaSaoDescartadas) {
  const auto grande = Legada(180);
  for (int vez = 0; vez < 5; ++vez) {
    TConversores conversores(2);
    for (int i = 0; i < 30; ++i) {
      TConversao c;
      c.Valor = grande.first;
      c.Tamanho = grande.second;
      conversores.Entregar(std::move(c));
    }
    if (vez % 2) {
      EXPECT_FALSE(conversores.Receber().Novo.empty());
    }
  }
}

}  // namespace
