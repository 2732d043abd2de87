// Linux entry: arguments change nothing and are not handed to GTK.
#include "../launch.h"
#include "../os.h"
#include "../paths.h"
#include "desktop.h"

int main() {
  const lumenfold::SocketsSession sockets;
  lumenfold::GtkDesktop desktop;
  return lumenfold::launch(lumenfold::exe_dir(), desktop);
}
