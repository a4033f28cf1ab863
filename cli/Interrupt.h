#pragma once

namespace vellory {

// Ctrl-C (SIGINT), SIGTERM and SIGHUP. No thread but one of our own ever receives them: they are
// blocked in the thread that installs this, before any other thread exists, so every later
// thread (the page reader, a backend's own, the net backend's connection) inherits the mask and
// no SANE call ever sees EINTR. The net backend has no way back from a message torn by EINTR: it
// crashed, freed twice or read a false option list. The signal thread notes the first signal in
// a flag and on a pipe that poll() can wait on beside other descriptors; whoever waits (the page
// read, a question, a password) acts on it in ordinary code. A second one ends the process the
// default way, in case something does not stop, and takes a page being written with it
// (RemoveOwnStagingFiles).
namespace Interrupt {

// Call before any thread starts. A signal that is ignored (SIGINT in a background job of a
// script, SIGHUP under nohup) stays ignored.
void Install();
bool Requested();
// Readable from the first signal on, and stays readable; -1 before Install.
int Descriptor();
// The first signal that came; 0 before any.
int Signal();
// After a signal, once everything is cleaned up: dies by that signal, so that the calling
// shell (or supervisor) sees it and stops too (a loop in a script does not go on to the next
// run). Returns only when there was none.
void DieIfRequested();

} // namespace Interrupt

} // namespace vellory
