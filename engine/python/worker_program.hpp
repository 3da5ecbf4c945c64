#pragma once
// The sandboxed Python worker program: frames in on its standard input, frames out on its
// standard output, the same module loading and restricted execution as the engine's own
// interpreter, and callbacks into solver data sent to the engine as frames.
//
// Exit codes: 0 after Shutdown, 10 when its channel is not there, 11 when the engine closed
// the channel, 12 after an invalid first message or answer, 13 when it could not write its
// start-up messages, 1 when a later response could not be written.

namespace tervane {

int pythonWorkerMain();

} // namespace tervane
