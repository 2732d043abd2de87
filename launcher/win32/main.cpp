// Windows entry: a GUI program without a console; its arguments change nothing.
#include <windows.h>

#include "../launch.h"
#include "../os.h"
#include "../paths.h"
#include "desktop.h"
#include "dpi.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything is shown, so that even the messages are sharp on a high-DPI screen.
  lumenfold::declare_dpi_awareness();
  const lumenfold::SocketsSession sockets;
  lumenfold::Win32Desktop desktop;
  const int code = lumenfold::launch(lumenfold::exe_dir(), desktop);
  desktop.let_browsers_end();
  return code;
}
