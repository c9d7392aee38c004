#include <QApplication>

#include "window/tform1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  corvane::TForm1 form;  // runs FormCreate
  form.show();
  return QApplication::exec();  // until the window closes and FormClose has run
}
