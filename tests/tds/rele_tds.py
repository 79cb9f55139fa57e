#!/usr/bin/env python3
"""A relay between a TDS client and the tests' TDS server, on loopback only,
that makes the server stop answering at a chosen statement.

    rele_tds.py --destino PORTA --gatilho TEXTO [--vez N] (--cortar | --congelar PID)
                [--endereco 127.0.0.1] [--porta 0] [--limite SEGUNDOS]

It listens on --endereco:--porta (0: a free port), prints its port on the
first line of standard output, and forwards every connection to
127.0.0.1:--destino. When a client's bytes hold TEXTO (as UTF-16LE: a
statement's text, or a text parameter's value) for the N-th time (--vez,
1 by default; counted over every connection), it acts once, on that
connection:

  --cortar       the network gone: neither that request nor anything after
                 it is forwarded, either way; both sockets stay open, so the
                 client waits on a connection that looks alive.
  --congelar PID the server frozen: PID (the server) gets SIGSTOP, and the
                 request goes on once every thread of it has stopped, so
                 that it waits unanswered; SIGCONT is the caller's.

Other connections, and new ones, are forwarded as usual. "gatilho" goes to
standard error when it acts. It ends by itself after --limite seconds
(default 600), or on SIGTERM.
"""

import argparse
import os
import selectors
import signal
import socket
import sys
import time


def congelar(pid):
    """SIGSTOP to pid, and back only once every thread of it has stopped:
    the signal is delivered later than kill() returns, and a thread still
    running then could answer the request about to be forwarded."""
    os.kill(pid, signal.SIGSTOP)
    fim = time.monotonic() + 5
    while time.monotonic() < fim:
        try:
            estados = []
            for tarefa in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/stat" % (pid, tarefa)) as f:
                    estados.append(f.read().rsplit(")", 1)[1].split()[0])
        except OSError:
            return
        if all(e in ("T", "t") for e in estados):
            return
        time.sleep(0.001)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--destino", type=int, required=True)
    a.add_argument("--gatilho", required=True)
    a.add_argument("--vez", type=int, default=1)
    a.add_argument("--cortar", action="store_true")
    a.add_argument("--congelar", type=int)
    a.add_argument("--endereco", default="127.0.0.1")
    a.add_argument("--porta", type=int, default=0)
    a.add_argument("--limite", type=float, default=600)
    opcoes = a.parse_args()
    if opcoes.cortar == (opcoes.congelar is not None):
        a.error("--cortar ou --congelar PID, um dos dois")
    if not opcoes.endereco.startswith("127."):
        a.error("só endereços de loopback")

    padrao = opcoes.gatilho.encode("utf-16-le")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    ouvinte = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ouvinte.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ouvinte.bind((opcoes.endereco, opcoes.porta))
    ouvinte.listen(16)
    print(ouvinte.getsockname()[1], flush=True)

    seletor = selectors.DefaultSelector()
    seletor.register(ouvinte, selectors.EVENT_READ, None)
    # Each socket maps to its pair: [peer socket, from the client?, tail of
    # the client's bytes (a text split between two reads)].
    pares = {}
    disparado = False
    vistas = 0
    parados = []  # sockets of the cut connection: kept open, never read

    fim = time.monotonic() + opcoes.limite
    while time.monotonic() < fim:
        for chave, _ in seletor.select(timeout=0.5):
            s = chave.fileobj
            if s is ouvinte:
                cliente, _ = ouvinte.accept()
                servidor = socket.create_connection(("127.0.0.1", opcoes.destino))
                for x in (cliente, servidor):
                    x.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                pares[cliente] = [servidor, True, b""]
                pares[servidor] = [cliente, False, b""]
                seletor.register(cliente, selectors.EVENT_READ, None)
                seletor.register(servidor, selectors.EVENT_READ, None)
                continue
            if s not in pares:
                continue
            outro, doCliente, cauda = pares[s]
            try:
                dados = s.recv(65536)
            except OSError:
                dados = b""
            if not dados:
                for x in (s, outro):
                    seletor.unregister(x)
                    pares.pop(x, None)
                    x.close()
                continue
            if doCliente and not disparado:
                # The tail keeps one byte short of the text, so that a text
                # seen whole is never counted twice.
                janela = cauda + dados
                pares[s][2] = janela[len(janela) - len(padrao) + 1:] if len(padrao) > 1 else b""
                vistas += janela.count(padrao)
                if vistas >= opcoes.vez:
                    disparado = True
                    print("gatilho", file=sys.stderr, flush=True)
                    if opcoes.cortar:
                        for x in (s, outro):
                            seletor.unregister(x)
                            pares.pop(x, None)
                            parados.append(x)
                        continue
                    congelar(opcoes.congelar)
            try:
                outro.sendall(dados)
            except OSError:
                pass


if __name__ == "__main__":
    main()
