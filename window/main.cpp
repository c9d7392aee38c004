#include <QApplication>

#include "window/tform1.h"
#include "window/window_fonts.h"

int main(int argc, char** argv) {
  corvane::SelectFontEngine();
  QApplication app(argc, argv);
  corvane::TForm1 form;  // runs FormCreate
  form.show();
  return QApplication::exec();  // until the window closes and FormClose has run
}
