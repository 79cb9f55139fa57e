// The application: its title, its look, its font and icon, the one way every
// message box is shown, and the top-level handler that shows every failure
// raised while an event is handled.
#pragma once

#include <functional>

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QString>

inline const QString KTituloAplicacao = QStringLiteral("Lumetra (XPM -> Base64)");
inline const QString KEstiloPadrao = QStringLiteral("Iceberg Classico");

// One message box: text, caption, icon and its single button.
struct TMensagem {
  QString Texto;
  QString Titulo;
  QMessageBox::Icon Icone = QMessageBox::NoIcon;
  QMessageBox::StandardButton Botao = QMessageBox::Ok;
};

// Every message box of the program goes through here. The shower is
// replaceable so that a caller (a test, for one) can watch the boxes instead
// of leaving them modal; an empty one restores the modal box.
using TExibidor = std::function<void(const TMensagem&)>;
void ExibirMensagem(const TMensagem& mensagem);
TExibidor DefinirExibidor(TExibidor exibidor);  // returns the previous one

// Catches whatever an event handler raises and shows it in the failure box
// (innermost message, the full stop rule, the application title as caption).
class TAplicacao : public QApplication {
public:
  TAplicacao(int& argc, char** argv);
  bool notify(QObject* receptor, QEvent* evento) override;
};

// The failure box for one failure.
void ExibirFalha(const std::exception& falha);

// Runs one of the program's event handlers and shows whatever failure it
// raises, at the event's own boundary: the toolkit's frames are built without
// exception support, and a failure unwinding through them would skip their
// clean-up (leaked event and guard objects). notify() stays as the backstop.
template <class TManipulador>
void TratarEvento(TManipulador&& manipulador) {
  try {
    manipulador();
  } catch (const std::exception& falha) {
    ExibirFalha(falha);
  }
}

// Applies the named style sheet carried in the program's resources; when there
// is none of that name, says so in a box with a Close button and leaves the
// plain look. Returns whether it was applied.
bool AplicarEstilo(QApplication& aplicacao, const QString& nome);
// The resource name of a style: its name in capitals without blanks.
QString NomeRecursoEstilo(const QString& nome);

// Tahoma 8 points (11 pixels), from fonts-wine when the system has none.
enum class TPesoFonte { Normal, Negrito };
QFont FonteJanela(TPesoFonte peso = TPesoFonte::Normal);

// The program icon in its nine sizes.
QIcon IconePrograma();
