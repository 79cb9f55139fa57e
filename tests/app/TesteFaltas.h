// Faults of the database in the middle of a run: the real window on the
// offscreen platform, real photos of the corpus, the message boxes watched
// through the program's seam. After a fault every row must be whole (its
// legacy payload untouched, or a complete new one) and the next press must
// resume and finish.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "JanelaTeste.h"
#include "Fotos.h"
#include "Observador.h"
#include "Principal_U.h"

// The database of this test program (SQLite or PostgreSQL), made once.
TBancoTeste& BancoFaltas();

// The driver is chosen once per process: registered before any window.
class TAmbienteFaltas : public testing::Environment {
public:
  void SetUp() override {
    static testes::TPastaTemporaria pasta("lumetra-faltas-odbc");
    BancoFaltas().ConfigurarDriver(pasta.Caminho());
  }
};

inline const QString KTituloFalha = QStringLiteral("Lumetra (XPM -> Base64)");
inline const QString KCabecaODBC = QStringLiteral("[Lumetra][Phys][ODBC]");

// Photos of a few sizes, so that faults meet small and large rows.
inline const std::vector<TFotoCorpus>& FotosFaltas() {
  static const std::vector<TFotoCorpus> fotos =
      CarregarFotos({"camera-mini", "astronaut-media", "coins-mini", "chelsea-media", "hubble-mini", "ihc-media",
                     "coffee-inteira"});
  return fotos;
}

// A new payload the independent decoder accepts, with the photo's own size;
// each text is decoded once.
inline bool JpegDaFoto(const std::string& valor, const TFotoCorpus& foto) {
  static std::set<std::string> conferidos;
  if (conferidos.count(valor)) return true;
  std::string pnm, ppm;
  try {
    pnm = testes::Executar({"djpeg", "-pnm"}, testes::Executar({"base64", "-d"}, valor));
    ppm = testes::LerArquivo(PastaCorpus() + "/" + foto.Nome + ".ppm");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return false;
  }
  std::istringstream a(pnm), b(ppm);
  std::string ma, mb;
  int wa = 0, ha = 0, wb = -1, hb = -1;
  a >> ma >> wa >> ha;
  b >> mb >> wb >> hb;
  if (ma != "P6" || wa != wb || ha != hb) return false;
  conferidos.insert(valor);
  return true;
}

// One way of refusing the N-th UPDATE sent to Foto. Its SQL also makes a
// table Falha whose column Gravadas counts the rows really changed.
struct TRecusa {
  std::string Nome;
  std::function<std::string(int)> Instalar;  // arms the fault for the N-th UPDATE
  std::string Remover;                        // takes it away
  bool Persiste;                              // the same row is refused again at the next press
  std::function<void(const QString&)> ConferirMensagem;
  std::string Definicao = testes::KDefinicaoFoto;
};

class Faltas : public TJanelaTeste {
protected:
  TBancoTeste& Banco() { return BancoFaltas(); }

  // A fresh database (prepared by antes, when given) holding Foto with these rows.
  void Criar(const std::vector<testes::TLinhaFoto>& linhas, const std::function<void()>& antes = {},
             const std::string& definicao = testes::KDefinicaoFoto) {
    Banco().Novo();
    if (antes) antes();
    Banco().CriarFoto(linhas, definicao);
    J().edtHost->setText(QString::fromStdString(Banco().Host()));
    J().edtNomeBanco->setText(QString::fromStdString(Banco().NomeBanco()));
  }

  // Presses the button as the operator does. aCadaPulso runs in the walk's
  // once-per-row pump with the row's 1-based number.
  void Pressionar(const std::function<void(int)>& aCadaPulso = {}) {
    QTimer pulso;
    pulso.setInterval(0);
    int linha = 0;
    QObject::connect(&pulso, &QTimer::timeout, [&] {
      ++linha;
      if (aCadaPulso) aCadaPulso(linha);
    });
    pulso.start();
    QTest::mouseClick(J().btnConverter, Qt::LeftButton);
    pulso.stop();
    EXPECT_TRUE(J().btnConverter->isEnabled());
  }

  // The single box of the last press: the completion box.
  void EsperarConclusao() {
    ASSERT_EQ(FObservador.Mensagens.size(), 1u) << FObservador.Mensagens[0].Texto.toStdString();
    EXPECT_EQ(FObservador.Mensagens[0].Texto, QStringLiteral("Conversão realizada com sucesso!"));
    EXPECT_EQ(FObservador.Mensagens[0].Icone, QMessageBox::Information);
    FObservador.Mensagens.clear();
  }

  // The single box of the last press: a failure box; returns its text.
  QString Falha() {
    if (FObservador.Mensagens.size() != 1) {
      ADD_FAILURE() << FObservador.Mensagens.size() << " caixas em vez de uma";
      FObservador.Mensagens.clear();
      return {};
    }
    const TMensagem m = FObservador.Mensagens[0];
    FObservador.Mensagens.clear();
    EXPECT_EQ(m.Titulo, KTituloFalha);
    EXPECT_EQ(m.Icone, QMessageBox::Critical);
    EXPECT_EQ(m.Botao, QMessageBox::Ok);
    return m.Texto;
  }

  // Every row whole: its legacy payload byte for byte as before, or a
  // complete new one (the photo's JPEG in Base64, Tamanho its length).
  // Returns the rows found converted.
  std::vector<bool> ConferirInteiras(const std::vector<testes::TLinhaFoto>& antes,
                                     const std::vector<const TFotoCorpus*>& fotoDaLinha) {
    const std::vector<TLinhaLida> lidas = Banco().LerFoto();
    EXPECT_EQ(lidas.size(), antes.size());
    std::vector<bool> novas;
    for (size_t i = 0; i < lidas.size() && i < antes.size(); ++i) {
      const TLinhaLida& l = lidas[i];
      const bool antiga = l == Lida(antes[i]);
      const bool nova = l.Valor && l.Valor->rfind("/9j/", 0) == 0 && l.Tamanho &&
                        *l.Tamanho == static_cast<std::int64_t>(l.Valor->size()) &&
                        *l.Valor == fotoDaLinha[i]->Novo && JpegDaFoto(*l.Valor, *fotoDaLinha[i]);
      EXPECT_TRUE(antiga || nova) << "linha " << i + 1 << " não está inteira";
      novas.push_back(nova);
    }
    return novas;
  }

  // The N-th UPDATE refused: the failure box, every row whole (the rows
  // before it stored, it and the rest untouched), and once the fault is
  // gone the next press stores each remaining row once and finishes.
  // Returns whether the run got through before the fault's turn came.
  bool RecusarUpdate(const TRecusa& recusa, int n, const std::vector<testes::TLinhaFoto>& antes,
                     const std::vector<const TFotoCorpus*>& fotoDaLinha) {
    SCOPED_TRACE(recusa.Nome + ", UPDATE " + std::to_string(n));
    const int total = static_cast<int>(antes.size());
    auto gravadas = [this] { return std::stoi(Banco().SQL("SELECT Gravadas FROM Falha;\n")); };
    Criar(antes, {}, recusa.Definicao);
    Banco().SQL(recusa.Instalar(n));

    Pressionar();
    if (n > total) {
      EsperarConclusao();
      EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), std::vector<bool>(total, true));
      EXPECT_EQ(gravadas(), total);
      return true;
    }
    recusa.ConferirMensagem(Falha());
    std::vector<bool> esperadas(total, false);
    for (int i = 0; i < n - 1; ++i) esperadas[i] = true;
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), esperadas);
    EXPECT_EQ(gravadas(), n - 1);
    EXPECT_EQ(J().lblFotosRestantes->text(), QString::number(total - n));
    EXPECT_TRUE(J().FDConnection->Connected());

    if (recusa.Persiste) {
      // Still refused: the next press stops at the same row, nothing more written.
      Pressionar();
      recusa.ConferirMensagem(Falha());
      EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), esperadas);
      EXPECT_EQ(gravadas(), n - 1);
    }

    Banco().SQL(recusa.Remover);
    Pressionar();
    EsperarConclusao();
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), std::vector<bool>(total, true));
    EXPECT_EQ(gravadas(), total);
    EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
    return false;
  }

  // RecusarUpdate for N = 1, 2, ... until a run gets through.
  void RecusarCadaUpdate(const TRecusa& recusa, const std::vector<TFotoCorpus>& fotos) {
    std::vector<testes::TLinhaFoto> antes;
    std::vector<const TFotoCorpus*> fotoDaLinha;
    for (const TFotoCorpus& f : fotos) {
      antes.push_back(f.Antiga());
      fotoDaLinha.push_back(&f);
    }
    for (int n = 1; !RecusarUpdate(recusa, n, antes, fotoDaLinha); ++n) {
    }
  }

  TObservadorMensagens FObservador;
};

// The server killed at once (as a crash or a lost network would end it) in
// the middle of a walk and started again; each server's fixture says how it
// is stopped and started and how its driver words the loss and the refusal.
class FaltasServidorParado : public Faltas {
protected:
  virtual void PararServidor() = 0;
  virtual void IniciarServidor() = 0;  // does nothing while it runs
  // Run on the fresh database before Foto is made.
  virtual void PrepararBanco() {}
  // The failure box's text when the walk meets the dead connection.
  virtual void ConferirPerda(const QString& texto) = 0;
  // The failure box's text when a press finds the server down.
  virtual void ConferirRecusa(const QString& texto) = 0;
  // Whether the window still holds its connection once the loss is shown.
  bool FConectadaAposPerda = false;

  // Stops the server in the pump of row parada (1-based), so that the walk's
  // next statement meets a dead connection; then checks the rows, presses
  // once while the server is down and once after it is back.
  void PararNaLinha(int parada, const std::vector<testes::TLinhaFoto>& antes,
                    const std::vector<const TFotoCorpus*>& fotoDaLinha) {
    SCOPED_TRACE("parado na linha " + std::to_string(parada));
    const int total = static_cast<int>(antes.size());
    // Starts the server again however the test ends, for the tests after it.
    struct TReinicio {
      FaltasServidorParado& F;
      ~TReinicio() {
        try {
          F.IniciarServidor();
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
        }
      }
    } reinicio{*this};
    Criar(antes, [this] { PrepararBanco(); });

    Pressionar([&](int linha) {
      if (linha == parada) PararServidor();
    });
    // The driver's own words, not a bare return code.
    ConferirPerda(Falha());
    // Rows before the stop stored; the row of the stop and the rest as they were.
    IniciarServidor();
    std::vector<bool> esperadas;
    for (int i = 0; i < total; ++i) esperadas.push_back(i < parada - 1 || antes[i].Valor->rfind("/9j/", 0) == 0);
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), esperadas);
    EXPECT_EQ(J().lblFotosRestantes->text(), QString::number(total - parada));
    if (FConectadaAposPerda) {
      EXPECT_TRUE(J().FDConnection->Connected());
    }

    // Pressed while the server is down: the connection is refused, nothing changes.
    PararServidor();
    Pressionar();
    ConferirRecusa(Falha());
    EXPECT_FALSE(J().FDConnection->Connected());
    IniciarServidor();
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), esperadas);

    // The server back, the next press resumes and finishes.
    Pressionar();
    EsperarConclusao();
    EXPECT_EQ(ConferirInteiras(antes, fotoDaLinha), std::vector<bool>(total, true));
    EXPECT_EQ(J().lblFotosRestantes->text(), QStringLiteral("0"));
  }

  // Stopped at each row in turn. A converted row among legacy ones: stopped
  // in its pump, the walk's next statement is the following row's position,
  // not a store.
  void PararEmCadaLinha() {
    const std::vector<TFotoCorpus>& fotos = FotosFaltas();
    std::vector<testes::TLinhaFoto> antes;
    std::vector<const TFotoCorpus*> fotoDaLinha;
    for (size_t i = 0; i < fotos.size(); ++i) {
      antes.push_back(i == 2 ? fotos[i].Convertida() : fotos[i].Antiga());
      fotoDaLinha.push_back(&fotos[i]);
    }
    for (int parada = 1; parada <= static_cast<int>(antes.size()); ++parada) PararNaLinha(parada, antes, fotoDaLinha);
  }

  // Stopped in the pump of a converted row that ends the key walk's first
  // batch: the next statement is the fetch of the second batch.
  void PararNaViradaDoLote() {
    const std::vector<TFotoCorpus> fotos = CarregarFotos({"camera-mini", "coins-mini", "hubble-mini"});
    std::vector<testes::TLinhaFoto> antes;
    std::vector<const TFotoCorpus*> fotoDaLinha;
    for (int i = 0; i < 52; ++i) {
      const TFotoCorpus& f = fotos[i % fotos.size()];
      antes.push_back(i == 49 ? f.Convertida() : f.Antiga());
      fotoDaLinha.push_back(&f);
    }
    PararNaLinha(50, antes, fotoDaLinha);
  }
};

inline const char* const KRecusa = "gravacao recusada pelo banco";

// The driver's error form around the refusing trigger's words.
inline void MensagemDoGatilho(const QString& texto) {
  EXPECT_TRUE(texto.startsWith(KCabecaODBC)) << texto.toStdString();
  EXPECT_TRUE(texto.contains(QString::fromUtf8(KRecusa))) << texto.toStdString();
}

// A store that changed no row.
inline void MensagemNenhumaLinha(const QString& texto) {
  EXPECT_TRUE(texto.startsWith(QStringLiteral(
      "[Lumetra][DApt]-400. Update command updated [0] instead of [1] record. Possible reasons: ")))
      << texto.toStdString();
}
