// Windows entry: a GUI program without a console; its arguments change nothing.
#include <windows.h>

#include "../launch.h"
#include "../os.h"
#include "../paths.h"
#include "desktop.h"
#include "dpi.h"
#include "process_setup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // First of all, so that no DLL that the launcher or Windows loads later comes from a planted file.
  lumenfold::restrict_dll_search();
  // Before anything is shown, so that even the messages are sharp on a high-DPI screen.
  lumenfold::declare_dpi_awareness();
  const std::wstring dir = lumenfold::exe_dir();
  // Before the first window, which the taskbar groups by it.
  lumenfold::declare_app_identity(dir);
  const lumenfold::SocketsSession sockets;
  lumenfold::LocalSystem system;
  lumenfold::Win32Desktop desktop(system);
  const int code = lumenfold::launch(dir, desktop, system);
  desktop.let_browsers_end();
  return code;
}
