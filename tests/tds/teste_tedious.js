// The test server seen by tedious, Node's TDS client (from npm, pinned in package.json beside this file): a third
// client written by others, after python3-tds and FreeTDS. It logs in with the fixed login, writes long text with
// parameters and reads it back, gets SQL Server's errors, and cancels a result at many points, each cancel answered
// within a bound and the connection usable after it. The SQLite file, read by Python, is the oracle of what was
// stored.
//
//   node --test tests/tds/teste_tedious.js      (after `npm ci` in tests/tds, which scripts/setup.sh testes does)

'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Connection, Request, TYPES } = require('tedious');

const AQUI = __dirname;
const SERVIDOR = path.join(AQUI, 'servidor_tds.py');
const PYTHON = process.env.LUMETRA_PYTHON3 || 'python3';
const USUARIO = 'Quintaval';
const SENHA = 'MurkelbaZipgow';
const PASTA = fs.mkdtempSync(path.join(os.tmpdir(), 'teste_tedious_'));
const BANCO = path.join(PASTA, 'Restaurante.db');

// Two results to cancel: 80 rows of about 3.5 KB, which the server mostly has sent whole before the client's
// ATTENTION comes, and 82 rows of about 36 KB (3 MB), which it is still sending.
const TABELAS = [{ nome: 'Foto', linhas: 80, tamanho: 3500 }, { nome: 'FotoGrande', linhas: 82, tamanho: 36000 }];
// tedious gives the connection up when no acknowledgment comes within its cancel timeout; a cancel must be
// answered well before.
const ESPERA_CANCELAMENTO_MS = 5000;
const LIMITE_CANCELAMENTO_MS = 3000;

function Python(script, ...args) {
  const r = spawnSync(PYTHON, ['-c', script, ...args], { encoding: 'utf8', timeout: 60000 });
  if (r.status !== 0) throw new Error(`python3 falhou (${r.status}): ${r.stderr}`);
  return r.stdout;
}

function CriarBanco() {
  Python(`
import random, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
tabelas = ${JSON.stringify(TABELAS.map((t) => [t.nome, t.linhas, t.tamanho]))}
for nome, linhas, tamanho in tabelas:
    db.execute("CREATE TABLE %s (Id int PRIMARY KEY, Valor [varchar(max)], Tamanho int)" % nome)
    r = random.Random(nome)
    db.executemany("INSERT INTO %s VALUES (?, ?, ?)" % nome,
                   [(i, "".join(r.choice("0123456789ABCDEF") for _ in range(tamanho)), tamanho)
                    for i in range(1, linhas + 1)])
db.execute("CREATE TABLE FotoN (Id int PRIMARY KEY, Valor [nvarchar(max)], Tamanho int)")
db.executemany("INSERT INTO FotoN VALUES (?, ?, ?)", [(1, "curto", 5), (2, "outro", 5)])
db.commit()
`, BANCO);
}

// The server in a process of its own, which dies with this one (PR_SET_PDEATHSIG) even if the test is killed.
function IniciarServidor() {
  const inicio = 'import ctypes, runpy, signal, sys\n' +
    'ctypes.CDLL(None).prctl(1, signal.SIGTERM, 0, 0, 0)\n' +
    'sys.argv = sys.argv[1:]\n' +
    'runpy.run_path(sys.argv[0], run_name="__main__")\n';
  const proc = spawn(PYTHON, ['-c', inicio, SERVIDOR, '--banco', BANCO, '--porta', '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let registro = '';
  proc.stderr.setEncoding('utf8');
  proc.stderr.on('data', (d) => { registro += d; });
  const fim = new Promise((ok) => proc.once('exit', (codigo, sinal) => ok({ codigo, sinal })));
  const porta = new Promise((ok, falha) => {
    let saida = '';
    proc.stdout.setEncoding('utf8');
    proc.stdout.on('data', (d) => {
      saida += d;
      const linha = saida.split('\n');
      if (linha.length > 1) ok(Number(linha[0]));
    });
    fim.then(() => falha(new Error('o servidor não subiu: ' + registro)));
  });
  return { proc, porta, fim, registro: () => registro };
}

let SRV;
let PORTA;

before(async () => {
  CriarBanco();
  SRV = IniciarServidor();
  PORTA = await SRV.porta;
});

after(async () => {
  SRV.proc.kill('SIGTERM');
  const { codigo } = await SRV.fim;
  const registro = SRV.registro();
  fs.rmSync(PASTA, { recursive: true, force: true });
  // No protocol failure or exception was logged, and the server ended cleanly with its count of what it sent.
  assert.equal(codigo, 0, registro);
  assert.doesNotMatch(registro, /Traceback|erro de protocolo|falha na conexão/);
  assert.match(registro, /enviados [1-9][0-9]* bytes, [1-9][0-9]* linhas de resultado\n$/);
});

// A connection; the server's messages (ERROR and INFO tokens) it got are kept in `mensagens`, also on a refusal's
// error. A connection's later failure is kept in `falha`, for the test to look at, not thrown.
function Conectar(extras = {}) {
  const conexao = new Connection({
    server: '127.0.0.1',
    authentication: { type: 'default', options: { userName: extras.usuario || USUARIO, password: extras.senha || SENHA } },
    options: {
      port: PORTA, database: extras.banco || 'Restaurante', encrypt: false, connectTimeout: 10000,
      cancelTimeout: ESPERA_CANCELAMENTO_MS, requestTimeout: 60000,
    },
  });
  conexao.mensagens = [];
  conexao.falha = null;
  conexao.on('errorMessage', (t) => conexao.mensagens.push([t.number, t.message]));
  conexao.on('infoMessage', (t) => conexao.mensagens.push([t.number, t.message]));
  conexao.on('error', (e) => { conexao.falha = e; });
  return new Promise((ok, falha) => {
    conexao.connect((erro) => {
      if (!erro) return ok(conexao);
      erro.mensagens = conexao.mensagens;
      return falha(erro);
    });
  });
}

function Fechar(conexao) {
  return new Promise((ok) => {
    if (conexao.closed) return ok();
    conexao.once('end', ok);
    conexao.close();
  });
}

// A statement through sp_executesql (execSql) or as a batch; its rows, count and error.
function Executar(conexao, sql, { parametros = [], lote = false } = {}) {
  return new Promise((ok) => {
    const linhas = [];
    const r = new Request(sql, (erro, contagem) => ok({ erro, contagem, linhas }));
    for (const [nome, tipo, valor] of parametros) r.addParameter(nome, tipo, valor);
    r.on('row', (colunas) => linhas.push(colunas.map((c) => c.value)));
    if (lote) conexao.execSqlBatch(r); else conexao.execSql(r);
  });
}

async function Contar(conexao, tabela) {
  const { erro, linhas } = await Executar(conexao, `SELECT COUNT(*) FROM ${tabela}`);
  assert.ifError(erro);
  return linhas[0][0];
}

test('login fixo; senha errada, usuário errado e banco desconhecido recusados como o SQL Server os recusa', async () => {
  const conexao = await Conectar();
  // The login's messages: the database and the language it was put in.
  assert.deepEqual(conexao.mensagens.map((m) => m[0]), [5701, 5703]);
  assert.equal(await Contar(conexao, 'Foto'), 80);
  await Fechar(conexao);

  const recusas = [
    [{ senha: 'errada' }, [[18456, "Login failed for user 'Quintaval'."]]],
    [{ usuario: 'sa' }, [[18456, "Login failed for user 'sa'."]]],
    [{ banco: 'Outro' }, [[4060, 'Cannot open database "Outro" requested by the login. The login failed.'],
      [18456, "Login failed for user 'Quintaval'."]]],
  ];
  for (const [extras, mensagens] of recusas) {
    await assert.rejects(Conectar(extras), (erro) => {
      assert.equal(erro.code, 'ELOGIN', String(erro));
      assert.deepEqual(erro.mensagens, mensagens);
      return true;
    });
  }
});

test('texto longo com parâmetros: 300.000 caracteres em nvarchar(max), gravados e lidos de volta', async () => {
  // Characters outside the basic plane (surrogate pairs in UTF-16) and beyond 1252, across many packets and chunks.
  const cabeca = '日本語 😀 Ελληνικά ção € ';
  const cauda = ' 🐍';
  let meio = '';
  for (let i = 0; meio.length < 300000 - cabeca.length - cauda.length; i++) meio += String.fromCharCode(0x400 + (i % 200));
  const texto = cabeca + meio + cauda;
  assert.equal(texto.length, 300000);

  const conexao = await Conectar();
  const gravar = await Executar(conexao, 'UPDATE FotoN SET Valor = @Valor, Tamanho = @Tamanho WHERE Id = @Id', {
    parametros: [['Valor', TYPES.NVarChar, texto], ['Tamanho', TYPES.Int, texto.length], ['Id', TYPES.Int, 1]],
  });
  assert.ifError(gravar.erro);
  assert.equal(gravar.contagem, 1);

  const ler = await Executar(conexao, 'SELECT * FROM FotoN WHERE Id = @Id', { parametros: [['Id', TYPES.Int, 1]] });
  assert.ifError(ler.erro);
  assert.equal(ler.linhas.length, 1);
  const [id, valor, tamanho] = ler.linhas[0];
  assert.deepEqual([id, tamanho], [1, 300000]);
  assert.equal(valor.length, texto.length);
  assert.ok(valor === texto, 'o texto lido de volta difere do gravado');

  // The oracle: what SQLite holds, read without the server.
  const oraculo = Python(`
import hashlib, sqlite3, sys
v, t = sqlite3.connect(sys.argv[1]).execute("SELECT Valor, Tamanho FROM FotoN WHERE Id = 1").fetchone()
print(hashlib.sha256(v.encode("utf-8")).hexdigest(), t)
`, BANCO).trim();
  assert.equal(oraculo, `${crypto.createHash('sha256').update(texto, 'utf8').digest('hex')} 300000`);
  // Row 2 is untouched.
  const outra = await Executar(conexao, 'SELECT * FROM FotoN WHERE Id = @Id', { parametros: [['Id', TYPES.Int, 2]] });
  assert.deepEqual(outra.linhas, [[2, 'outro', 5]]);
  await Fechar(conexao);
});

test('erros do SQL Server, com número, classe e texto; a conexão segue usável', async () => {
  const conexao = await Conectar();
  const casos = [
    ['SELECT * FROM NaoExiste', 208, 16, "Invalid object name 'NaoExiste'."],
    ['SELECT * FROM Foto WHERE Nada = 1', 207, 16, "Invalid column name 'Nada'."],
    ['SELECT * FROM Foto WHERE Id = = 1', 102, 15, "Incorrect syntax near '='."],
  ];
  for (const lote of [false, true]) {
    for (const [sql, numero, classe, texto] of casos) {
      const { erro, linhas } = await Executar(conexao, sql, { lote });
      assert.ok(erro, `${sql}: sem erro`);
      assert.deepEqual([erro.code, erro.number, erro.class, erro.message], ['EREQUEST', numero, classe, texto], sql);
      assert.equal(linhas.length, 0);
      assert.equal(await Contar(conexao, 'Foto'), 80);
    }
  }
  await Fechar(conexao);
});

// Where the cancel falls. `armar` sets, on a request, when to call `cancelar`; null: at once, before the request
// went out whole (tedious then marks its last packet to be ignored and sends no ATTENTION).
function Pontos(linhas, lote) {
  const depoisDaLinha = (k) => (r, cancelar) => {
    let n = 0;
    r.on('row', () => { if (++n === k) cancelar(); });
  };
  const pontos = [
    ['antes do envio do pedido', null],
    ['antes da primeira linha (COLMETADATA)', (r, cancelar) => r.on('columnMetadata', cancelar)],
    ['depois da linha 1', depoisDaLinha(1)],
    ['depois da linha 3', depoisDaLinha(3)],
    ['depois da linha 40', depoisDaLinha(40)],
    [`depois da linha ${linhas - 1}`, depoisDaLinha(linhas - 1)],
    [`depois da última linha, antes do DONE`, depoisDaLinha(linhas)],
    // The client stops reading for a while: the rest of the answer waits in the sockets, or in the server, when
    // the ATTENTION comes.
    ['com a leitura parada depois da linha 3', (r, cancelar) => {
      let n = 0;
      r.on('row', () => {
        if (++n === 3) {
          r.pause();
          setTimeout(cancelar, 300);
        }
      });
    }],
  ];
  if (lote) {
    pontos.push(['com o resultado completo (DONE)', (r, cancelar) => r.on('done', cancelar)]);
  } else {
    pontos.push(['com o resultado completo (DONEINPROC)', (r, cancelar) => r.on('doneInProc', cancelar)]);
    // The server's answer is complete and sent: the ATTENTION comes after it, and is acknowledged all the same.
    pontos.push(['com a resposta completa (DONEPROC)', (r, cancelar) => r.on('doneProc', cancelar)]);
  }
  return pontos;
}

function Cancelar(conexao, sql, armar, lote) {
  return new Promise((ok) => {
    let momento = null;
    let lidas = 0;
    const r = new Request(sql, (erro) => ok({ erro, lidas, ms: momento === null ? null : Date.now() - momento }));
    r.on('row', () => { lidas++; });
    const cancelar = () => {
      if (momento !== null) return;
      momento = Date.now();
      r.cancel();
    };
    if (armar) armar(r, cancelar);
    if (lote) conexao.execSqlBatch(r); else conexao.execSql(r);
    if (!armar) cancelar();
  });
}

const REPETICOES = 5;

for (const tabela of TABELAS) {
  for (const lote of [false, true]) {
    const como = lote ? 'num lote' : 'por sp_executesql';
    test(`cancelar ${REPETICOES} vezes em cada ponto de SELECT * FROM ${tabela.nome} ORDER BY Id (${tabela.linhas} ` +
         `linhas de ${tabela.tamanho} bytes), ${como}`, { timeout: 240000 }, async () => {
      const sql = `SELECT * FROM ${tabela.nome} ORDER BY Id`;
      const conexao = await Conectar();
      // Once read whole, as the client would before: the same answer, not cancelled.
      const inteiro = await Executar(conexao, sql, { lote });
      assert.ifError(inteiro.erro);
      assert.equal(inteiro.linhas.length, tabela.linhas);
      assert.deepEqual(inteiro.linhas.map((l) => l[0]), Array.from({ length: tabela.linhas }, (_, i) => i + 1));

      const tempos = [];
      for (let vez = 0; vez < REPETICOES; vez++) {
        for (const [ponto, armar] of Pontos(tabela.linhas, lote)) {
          const onde = `${ponto}, vez ${vez + 1}`;
          const { erro, ms } = await Cancelar(conexao, sql, armar, lote);
          assert.ok(erro, `${onde}: o pedido terminou sem ser cancelado`);
          assert.equal(erro.code, 'ECANCEL', `${onde}: ${erro.message}`);
          assert.ok(ms !== null && ms < LIMITE_CANCELAMENTO_MS, `${onde}: cancelamento respondido em ${ms} ms`);
          tempos.push(ms);
          assert.equal(conexao.falha, null, `${onde}: ${conexao.falha}`);
          // The connection goes on: the next statement gets its own answer, whole.
          assert.equal(await Contar(conexao, tabela.nome), tabela.linhas, onde);
        }
      }
      const outra = await Executar(conexao, `SELECT * FROM ${tabela.nome} WHERE Id >= @Id ORDER BY Id`,
        { parametros: [['Id', TYPES.Int, tabela.linhas - 9]] });
      assert.ifError(outra.erro);
      assert.deepEqual(outra.linhas.map((l) => l[0]), Array.from({ length: 10 }, (_, i) => tabela.linhas - 9 + i));
      await Fechar(conexao);
      tempos.sort((a, b) => a - b);
      console.log(`# ${tabela.nome} ${como}: ${tempos.length} cancelamentos, mediana ${tempos[tempos.length >> 1]} ms, ` +
                  `máximo ${tempos[tempos.length - 1]} ms`);
    });
  }
}
