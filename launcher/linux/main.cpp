// Linux entry: arguments change nothing and are not handed to GTK.
#include "../launch.h"
#include "../os.h"
#include "../paths.h"
#include "close_requests.h"
#include "desktop.h"

int main() {
  lumenfold::watch_termination_signals();
  int code = 0;
  {
    const lumenfold::SocketsSession sockets;
    lumenfold::LocalSystem system;
    lumenfold::GtkDesktop desktop(system);
    code = lumenfold::launch(lumenfold::exe_dir(), desktop, system);
  }
  // A run ended by a termination signal ends with that signal, as a shell or service manager expects.
  lumenfold::end_as_signal_asks();
  return code;
}
