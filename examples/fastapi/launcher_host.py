#!/usr/bin/env python3
"""A FastAPI app behind Lumenfold, served by uvicorn (Debian: python3-fastapi, python3-uvicorn,
python3-multipart, python3-websockets).

The host listens and tells the launcher its port before it imports FastAPI, then hands uvicorn the socket it
already listens on: uvicorn would otherwise bind inside its own start, with no moment to write launcher.port.
uvicorn stops on SIGTERM by itself (its own signal handler); the app's shutdown handler saves the notes then.
"""

import sys
import traceback

import lumenfold_host

APP_NAME = "Lumenfold FastAPI example"


def main():
    log = lumenfold_host.start_logging(APP_NAME)
    try:
        sock = lumenfold_host.listen()
        port = lumenfold_host.announce(sock)
        log.info("listening on 127.0.0.1:%d", port)
        # The heavy imports come after the port is out: the launcher shows its window meanwhile.
        import uvicorn

        from app import make_app

        app = make_app(lumenfold_host.state_folder(APP_NAME), log)
    except Exception:
        lumenfold_host.fail(f"{APP_NAME} could not start:\n{traceback.format_exc()}")
        log.exception("could not start")
        return 1
    server = uvicorn.Server(uvicorn.Config(app, log_config=None, lifespan="on"))
    try:
        server.run(sockets=[sock])
    finally:
        lumenfold_host.withdraw()
        log.info("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
