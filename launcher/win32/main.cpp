// Windows entry: a GUI program without a console; its arguments change nothing.
#include <windows.h>

#include "../launch.h"
#include "../os.h"
#include "../paths.h"
#include "desktop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const lumenfold::SocketsSession sockets;
  lumenfold::Win32Desktop desktop;
  return lumenfold::launch(lumenfold::exe_dir(), desktop);
}
