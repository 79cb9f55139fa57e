// The main window: the two fields, the "Converter" button, the progress
// display, the photo preview and the two database components. A press of the
// button hands the conversion run (Corrida) the window as its display.
#pragma once

#include <memory>
#include <string_view>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "Conexao.h"
#include "Corrida.h"
#include "Grafico.h"
#include "Tabela.h"

class TPonteiroEspera;

// A progress bar from 0 to a floating-point maximum, showing the run's share
// done (ParteFeita): a position outside the range at the nearer end, the text
// a whole percentage.
class TBarraProgresso : public QProgressBar {
public:
  explicit TBarraProgresso(QWidget* pai);

  double Maximo() const { return FMaximo; }
  double Posicao() const { return FPosicao; }
  void SetMaximo(double maximo);
  void SetPosicao(double posicao);
  int Percentual() const;
  QString text() const override;

private:
  void Atualizar();

  static constexpr int KEscala = 10000;  // steps of the drawn bar
  double FMaximo = 100;
  double FPosicao = 0;
};

// The photo preview: stretches its picture over the whole box, proportions
// not kept, and draws every pixel as stored (transparency off, no smoothing).
class TImagem : public QWidget {
public:
  explicit TImagem(QWidget* pai);

  void Mostrar(const TBitmap& bitmap);  // keeps its own copy
  void Limpar();
  bool Vazia() const { return FQuadro.isNull(); }
  const QImage& Quadro() const { return FQuadro; }

protected:
  void paintEvent(QPaintEvent* evento) override;

private:
  QImage FQuadro;
};

// A bitmap's pixels ($00BBGGRR) as an opaque RGB image.
QImage BitmapParaQImage(const TBitmap& bitmap);

class TPrincipal : public QWidget {
  Q_OBJECT

public:
  explicit TPrincipal(QWidget* pai = nullptr);
  ~TPrincipal() override;

  // Components, in the order of the form.
  QLineEdit* edtHost;
  QPushButton* btnConverter;
  QLineEdit* edtNomeBanco;
  std::unique_ptr<TTabela> FDTable;
  std::unique_ptr<TConexao> FDConnection;
  TBarraProgresso* cxProgressBar;
  QLabel* lblTextoFotosRestantes;
  QLabel* lblFotosRestantes;
  TImagem* Image;

  // The caption labels attached to the two fields.
  QLabel* RotuloHost() const { return FRotuloHost; }
  QLabel* RotuloNomeBanco() const { return FRotuloNomeBanco; }

  bool EmExecucao() const { return FEmExecucao; }

  void btnConverterClick(QObject* Sender);

protected:
  void showEvent(QShowEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;

private:
  // A press of the button, from its start to its end on every path.
  void IniciarPressao();
  void EncerrarPressao();

  QLabel* FRotuloHost;
  QLabel* FRotuloNomeBanco;
  std::unique_ptr<TPonteiroEspera> FPonteiro;
  bool FEmExecucao = false;
  bool FFecharPendente = false;
  bool FCentralizada = false;
};

// The one main window of the program (null while there is none).
extern TPrincipal* Principal;

inline const char* const KMsgConclusao = "Conversão realizada com sucesso!";
inline const char* const KTituloConclusao = "Quintaval";
