#pragma once
// The built-in module tervane of the embedded interpreter: its methods hand their request to
// the installed callback handler (dispatchCallback in the engine, a callback frame to the
// engine in the sandboxed worker), and its type Stdout forwards what is written to it to a text
// callback, which captures the text of Python errors.

#include "python/callbacks.hpp"

#include <functional>
#include <string_view>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

extern "C" PyObject* PyInit_emb(void);

namespace tervane {

using PythonTextSink = std::function<void(std::string_view)>;

using PythonCallbackHandler = WorkerCallbackResult (*)(const WorkerCallbackRequest&);
// Until one is installed every method raises.
void setPythonCallbackHandler(PythonCallbackHandler handler);

// sys.stderr goes to sink until restoreStderr puts the previous stream back.
void captureStderr(PythonTextSink sink);
void restoreStderr();

// A new object of the type tervane.Stdout with the given sink (for tests; the capture makes its
// own). Null when the module is not initialised.
PyObject* newCaptureObject(PythonTextSink sink);

} // namespace tervane
