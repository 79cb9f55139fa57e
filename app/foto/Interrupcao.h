// Ctrl-C and SIGTERM for the commands that walk the database.
//
// Until the walk begins (connecting, opening the table) a signal ends the
// program at once: nothing has been written. Once rows are walked, the first
// one is only noted: the walk ends after the row in hand, its record
// written, and the program then ends by that same signal, so that a calling
// shell sees an interrupted command (status 130 or 143) and stops too. A
// walk that does not come back within a few seconds (a statement waiting on
// a server that does not answer) is ended then by the signal's default
// action; so is one that receives a second signal. Both are safe: each row is
// stored on its own, by one statement.
#pragma once

// From here on the first SIGINT or SIGTERM is only noted (a signal the
// program was started with ignored stays ignored).
void AdiarInterrupcao();
// The signal noted; 0 when none.
int SinalRecebido();
const char* NomeSinal(int sinal);  // "SIGINT", "SIGTERM"
// Ends the program by sinal, its default action restored (128 + sinal where
// there are no such signals).
[[noreturn]] void TerminarPeloSinal(int sinal);
