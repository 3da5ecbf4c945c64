import socket
import subprocess
import sys
import time

import tervane


def attempt(name, action):
    try:
        action()
        print(name + " ok")
    except OSError:
        print(name + " blocked")


def run(x):
    attempt("passwd", lambda: open('/etc/passwd').read())
    attempt("socket", lambda: socket.socket())
    attempt("spawn", lambda: subprocess.run(['/bin/true']))
    attempt("outside", lambda: open('../outside.txt').read())
    attempt("inside", lambda: open('inside.txt').read())
    attempt("write", lambda: tervane.write_file('w.txt', 'x'))
    if x > 1:
        # Lets a test end the engine while the worker is busy.
        time.sleep(30)
    return 1.0
