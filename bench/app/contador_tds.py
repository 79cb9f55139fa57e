#!/usr/bin/env python3
"""Counts what crosses one TDS connection: a TCP relay between a client and a TDS server that reads the packet
headers (8 bytes: type, status, length) of each direction and writes, when the client leaves, a summary as JSON:
the bytes each way, the client's requests by kind, and for every re-read of a batch (SELECT * ... WHERE ... ORDER BY)
the bytes the server sent for it and for the cancel (ATTENTION) that ended it, and the time from the request to the
end of the cancel's answer. Plain TDS only (no MARS: its SMP frames are counted, not read).

    contador_tds.py PORTA_SERVIDOR SAIDA.json   # prints the port it listens on as its first line
"""

import json
import socket
import sys
import threading
import time

KLote, KRpc, KAtencao = 0x01, 0x03, 0x06


def Tipo(corpo):
    """The kind of a client request, from its SQL text (UTF-16 in batches and RPCs)."""
    # The text may start at an odd offset of the request (an RPC's parameters before it): both alignments.
    texto = (corpo.decode("utf-16-le", "replace") + corpo[1:].decode("utf-16-le", "replace")).upper()
    if "UPDATE " in texto:
        return "update"
    if "COUNT(*)" in texto:
        return "contagem"
    if "SELECT *" in texto:
        return "releitura" if " WHERE " in texto else "primeiro_lote"
    return "outro"


class Direcao:
    """Reads TDS packets out of one direction's byte stream."""

    def __init__(self):
        self.buf = bytearray()

    def pacotes(self, dados):
        self.buf += dados
        while len(self.buf) >= 8:
            tamanho = int.from_bytes(self.buf[2:4], "big")
            if tamanho < 8 or len(self.buf) < tamanho:
                break
            p = bytes(self.buf[:tamanho])
            del self.buf[:tamanho]
            yield p


def main():
    porta_servidor, saida = int(sys.argv[1]), sys.argv[2]
    escuta = socket.socket()
    escuta.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    escuta.bind(("127.0.0.1", 0))
    escuta.listen(1)
    print(escuta.getsockname()[1], flush=True)
    cliente, _ = escuta.accept()
    servidor = socket.create_connection(("127.0.0.1", porta_servidor))
    for s in (cliente, servidor):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    trava = threading.Lock()
    pedidos = []  # [kind, t0, bytes from the server, t of the answer's end]
    total = {"cliente": 0, "servidor": 0}
    corpo_atual = bytearray()

    def cliente_para_servidor():
        d = Direcao()
        while True:
            dados = cliente.recv(65536)
            if not dados:
                break
            with trava:
                total["cliente"] += len(dados)
                for p in d.pacotes(dados):
                    tipo, status = p[0], p[1]
                    corpo_atual.extend(p[8:])
                    if status & 1:
                        kind = "cancelamento" if tipo == KAtencao else \
                            Tipo(bytes(corpo_atual)) if tipo in (KLote, KRpc) else "outro"
                        pedidos.append([kind, time.monotonic(), 0, None])
                        corpo_atual.clear()
            servidor.sendall(dados)
        servidor.shutdown(socket.SHUT_WR)

    def servidor_para_cliente():
        d = Direcao()
        while True:
            dados = servidor.recv(65536)
            if not dados:
                break
            with trava:
                total["servidor"] += len(dados)
                for p in d.pacotes(dados):
                    if pedidos:
                        pedidos[-1][2] += len(p)
                        if p[1] & 1:
                            pedidos[-1][3] = time.monotonic()
            cliente.sendall(dados)
        cliente.close()

    fios = [threading.Thread(target=f) for f in (cliente_para_servidor, servidor_para_cliente)]
    for f in fios:
        f.start()
    for f in fios:
        f.join()

    por_tipo = {}
    # A cancel is counted with the request it ended.
    for i, (kind, _, n, _) in enumerate(pedidos):
        if kind == "cancelamento" and i > 0:
            kind = "cancelamento de " + pedidos[i - 1][0]
        c = por_tipo.setdefault(kind, {"pedidos": 0, "bytes_do_servidor": 0})
        c["pedidos"] += 1
        c["bytes_do_servidor"] += n
    # A batch's re-read and the cancel that ends it, as one cost.
    releituras = []
    for i, (kind, t0, n, _) in enumerate(pedidos):
        if kind not in ("releitura", "primeiro_lote"):
            continue
        fim, bytes_cancel, ms_cancel = pedidos[i][3], 0, 0.0
        if i + 1 < len(pedidos) and pedidos[i + 1][0] == "cancelamento":
            bytes_cancel, fim = pedidos[i + 1][2], pedidos[i + 1][3]
            ms_cancel = ((fim or pedidos[i + 1][1]) - pedidos[i + 1][1]) * 1000
        releituras.append({"tipo": kind, "bytes": n, "bytes_depois_do_cancelamento": bytes_cancel,
                           "ms": round(((fim or t0) - t0) * 1000, 2), "ms_do_cancelamento": round(ms_cancel, 2)})
    with open(saida, "w") as f:
        json.dump({"bytes_do_servidor": total["servidor"], "bytes_do_cliente": total["cliente"],
                   "por_tipo": por_tipo, "releituras": releituras}, f, indent=1)


if __name__ == "__main__":
    main()
