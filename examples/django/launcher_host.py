#!/usr/bin/env python3
"""A Django app behind Lumenfold (Debian: python3-django), served by Django's threaded WSGI server on a socket
the host already listens on.

`manage.py runserver` binds inside its own start, and its autoreloader runs the app in a child process that
it starts again on every change: neither suits a host. So the host listens and tells the launcher its port
first, imports Django after, and serves on its own socket. SIGTERM (the window closed) stops the server from
another thread (serve_forever's shutdown() waits for the serving thread, so it cannot be called on it), and
the notes are saved before the process ends.
"""

import signal
import sys
import threading
import traceback

import lumenfold_host

APP_NAME = "Lumenfold Django example"


def serve(sock, log):
    """Django's threaded server on sock; returns once it was asked to stop."""
    from django.core.servers.basehttp import ThreadedWSGIServer, WSGIRequestHandler
    from django.core.wsgi import get_wsgi_application

    server = ThreadedWSGIServer(sock.getsockname(), WSGIRequestHandler, bind_and_activate=False)
    server.socket.close()
    server.socket = sock
    server.server_name, server.server_port = sock.getsockname()
    server.setup_environ()
    server.set_app(get_wsgi_application())
    server.daemon_threads = True

    def stop(*_):
        log.info("asked to stop")
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    server.serve_forever()
    server.server_close()


def main():
    log = lumenfold_host.start_logging(APP_NAME)
    try:
        sock = lumenfold_host.listen()
        port = lumenfold_host.announce(sock)
        log.info("listening on 127.0.0.1:%d", port)
        # The heavy imports come after the port is out: the launcher shows its window meanwhile.
        import app

        app.set_up(lumenfold_host.state_folder(APP_NAME), log)
    except Exception:
        lumenfold_host.fail(f"{APP_NAME} could not start:\n{traceback.format_exc()}")
        log.exception("could not start")
        return 1
    try:
        serve(sock, log)
    finally:
        app.save()
        lumenfold_host.withdraw()
        log.info("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
