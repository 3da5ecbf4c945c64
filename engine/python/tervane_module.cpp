/*
 * Lets Python code call back into the host and sends text written to a Stdout object to a C++
 * function. A module method parses its arguments, packs them into a numbered request and passes it
 * through dispatch to the installed handler, whose answer becomes a Python object or exception.
 * Stderr capture swaps sys.stderr for one reused Stdout object and keeps the former stream for
 * restoring. The handler, the type and the capture objects are plain globals, so the Python calls
 * need the interpreter's lock. PyInit_emb must have run in the current interpreter before a
 * capture can start.
 */
#include "python/tervane_module.hpp"

#include <new>
#include <string>

namespace tervane {

namespace {

struct StdoutObject {
    // Owned by the object: set with new and freed by the deallocator.
    PyObject_HEAD PythonTextSink* sink; // null in an object made from Python
};

// Both hold a reference of their own while a capture is active, and both are null otherwise.
PyObject* capture_object = nullptr;
PyObject* saved_stderr = nullptr;

// The type is read before the object's memory is freed and released last, because an instance of a
// heap type holds a reference to its type.
void stdout_dealloc(PyObject* self) {
    delete reinterpret_cast<StdoutObject*>(self)->sink;
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* stdout_write(PyObject* self, PyObject* args) {
    auto* o = reinterpret_cast<StdoutObject*>(self);
    // An object made from Python has no sink, and one made with an empty function has nothing to
    // call; both accept the write and report 0 without parsing the argument.
    if (o->sink == nullptr || !*o->sink) return PyLong_FromLong(0);
    const char* text = nullptr;
    // The "s" format takes a str without embedded null characters and raises otherwise. The text
    // points into the argument, so the sink gets a view that holds only for the duration of the
    // call.
    if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
    const std::string_view bytes(text);
    (*o->sink)(bytes);
    // The count is of UTF-8 bytes, not characters: writing "é" returns 2.
    return PyLong_FromSsize_t(static_cast<Py_ssize_t>(bytes.size()));
}

// Text is handed on at once by write, so nothing is buffered here; the method exists because
// Python code calls flush on its streams.
PyObject* stdout_flush(PyObject*, PyObject*) {
    Py_RETURN_NONE;
}

PyMethodDef stdout_methods[] = {
    {"write", stdout_write, METH_VARARGS, "sys.stdout.write"},
    {"flush", stdout_flush, METH_VARARGS, "sys.stdout.flush"},
    {nullptr, nullptr, 0, nullptr},
};

// A heap type, made anew by every interpreter: a static type would carry the objects of an
// ended interpreter into the next one.
PyObject* stdout_type = nullptr;

PyType_Slot stdout_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(stdout_dealloc)},
    {Py_tp_methods, stdout_methods},
    {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
    {Py_tp_doc, const_cast<char*>("tervane.Stdout objects")},
    {0, nullptr},
};

PyType_Spec stdout_spec = {"tervane.Stdout", sizeof(StdoutObject), 0, Py_TPFLAGS_DEFAULT,
                           stdout_slots};

// Returns a new reference, or null with an exception set. An error text takes precedence over the
// value, so the kind is not looked at when there is one.
PyObject* result_to_python(const WorkerCallbackResult& r) {
    if (!r.error.empty()) {
        PyErr_SetString(PyExc_PermissionError, r.error.c_str());
        return nullptr;
    }
    switch (r.kind) {
    case PythonValueKind::Real:
        return PyFloat_FromDouble(r.real);
    case PythonValueKind::Integer:
        return PyLong_FromLong(r.integer);
    case PythonValueKind::Text:
        // Strict decoding raises UnicodeDecodeError on text that is not valid UTF-8 instead of
        // altering it.
        return PyUnicode_DecodeUTF8(r.text.data(), static_cast<Py_ssize_t>(r.text.size()),
                                    "strict");
    case PythonValueKind::RealList: {
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(r.reals.size()));
        if (list == nullptr) return nullptr;
        for (std::size_t k = 0; k < r.reals.size(); ++k) {
            PyObject* v = PyFloat_FromDouble(r.reals[k]);
            if (v == nullptr) {
                // The slots not yet filled are null, which the list's deallocator accepts, so a
                // half-built list can be released as it is.
                Py_DECREF(list);
                return nullptr;
            }
            // The macro takes over the reference to v, so v must not be released here as well.
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), v);
        }
        return list;
    }
    case PythonValueKind::IntegerList: {
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(r.integers.size()));
        if (list == nullptr) return nullptr;
        for (std::size_t k = 0; k < r.integers.size(); ++k) {
            PyObject* v = PyLong_FromLong(r.integers[k]);
            if (v == nullptr) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), v);
        }
        return list;
    }
    default:
        Py_RETURN_NONE;
    }
}

PythonCallbackHandler callback_handler = nullptr;

// The request holds the callback number, then the integers, the reals and the texts. The numbers 1
// to 7 used below are the contract with the handler, so changing one means changing the handler
// too.
PyObject* dispatch(WorkerCallbackRequest q) {
    if (callback_handler == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "tervane callbacks are not available");
        return nullptr;
    }
    return result_to_python(callback_handler(q));
}

PyObject* m_table(PyObject*, PyObject* args) {
    int t = 0, row = 0, col = 0;
    if (!PyArg_ParseTuple(args, "iii", &t, &row, &col)) return nullptr;
    return dispatch({1, {t, row, col}, {}, {}});
}

PyObject* m_path(PyObject*, PyObject* args) {
    int id = 0, mode = 0;
    double s = 0.0;
    if (!PyArg_ParseTuple(args, "idi", &id, &s, &mode)) return nullptr;
    // Arguments are regrouped by type, not kept in call order: path(3, 1.5, 0) sends the integers
    // 3, 0 and the real 1.5.
    return dispatch({2, {id, mode}, {s}, {}});
}

// Shared by the user and internal variants, which differ only in the callback number. Up to five
// further reals are optional, and the handler receives six reals in each case: curve(7, 2.0, 1.0)
// sends 2, 1, 0, 0, 0, 0.
PyObject* curve_call(PyObject* args, std::int32_t callback) {
    int id = 0;
    double x = 0.0, c[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    if (!PyArg_ParseTuple(args, "id|ddddd", &id, &x, &c[0], &c[1], &c[2], &c[3], &c[4]))
        return nullptr;
    return dispatch({callback, {id}, {x, c[0], c[1], c[2], c[3], c[4]}, {}});
}

PyObject* m_curve(PyObject*, PyObject* args) {
    return curve_call(args, 3);
}

PyObject* m_curve_internal(PyObject*, PyObject* args) {
    return curve_call(args, 4);
}

PyObject* m_parameter(PyObject*, PyObject* args) {
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    return dispatch({5, {}, {}, {name}});
}

PyObject* m_write_file(PyObject*, PyObject* args) {
    const char* name = nullptr;
    const char* content = nullptr;
    // Both texts are null-terminated, so content with an embedded null character raises ValueError
    // and doesn't reach the handler.
    if (!PyArg_ParseTuple(args, "ss", &name, &content)) return nullptr;
    return dispatch({6, {}, {}, {name, content}});
}

PyObject* m_read_file(PyObject*, PyObject* args) {
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    return dispatch({7, {}, {}, {name}});
}

PyMethodDef module_methods[] = {
    {"table", m_table, METH_VARARGS, "Load table value"},
    {"path", m_path, METH_VARARGS, "Load path coordinate"},
    {"curve", m_curve, METH_VARARGS, "Load function with user cid"},
    {"function", m_curve, METH_VARARGS, "Load function with user cid"},
    {"curve_internal", m_curve_internal, METH_VARARGS, "Load function with internal cid"},
    {"function_internal", m_curve_internal, METH_VARARGS, "Load function with internal cid"},
    {"parameter", m_parameter, METH_VARARGS, "Get parameter"},
    {"write_file", m_write_file, METH_VARARGS, "Write content to file"},
    {"read_file", m_read_file, METH_VARARGS, "Read content from file"},
    {nullptr, nullptr, 0, nullptr},
};

// The size -1 says that the module keeps its state in globals and does not support
// sub-interpreters.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "tervane",
                          nullptr,
                          -1,
                          module_methods,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

} // namespace

void setPythonCallbackHandler(PythonCallbackHandler handler) {
    callback_handler = handler;
}

PyObject* newCaptureObject(PythonTextSink sink) {
    // The type is set by PyInit_emb, so this fails before the module was initialised. The second
    // test covers the time after the interpreter ended, when the pointer is still set but no
    // longer usable.
    if (stdout_type == nullptr || !Py_IsInitialized()) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(stdout_type);
    PyObject* o = type->tp_alloc(type, 0);
    if (o == nullptr) return nullptr;
    // The allocator returns zeroed memory, so the sink is null until this line. The object owns
    // the copy made here.
    reinterpret_cast<StdoutObject*>(o)->sink = new PythonTextSink(std::move(sink));
    return o;
}

// A repeated call only replaces the sink and keeps the stream saved by the first one; saving again
// would store the capture object as the stream to go back to.
void captureStderr(PythonTextSink sink) {
    if (capture_object == nullptr) {
        PyObject* current = PySys_GetObject("stderr"); // borrowed
        // The borrowed reference is made an owned one, because replacing sys.stderr may drop the
        // last other reference to the stream.
        Py_XINCREF(current);
        saved_stderr = current;
        capture_object = newCaptureObject({});
        if (capture_object == nullptr) return;
    }
    auto* o = reinterpret_cast<StdoutObject*>(capture_object);
    delete o->sink;
    o->sink = new PythonTextSink(std::move(sink));
    PySys_SetObject("stderr", capture_object);
}

void restoreStderr() {
    if (saved_stderr != nullptr) {
        // sys takes its own reference to the stream, so the saved one is released afterwards.
        // Without a capture both pointers are null and the function does nothing.
        PySys_SetObject("stderr", saved_stderr);
        Py_DECREF(saved_stderr);
        saved_stderr = nullptr;
    }
    Py_CLEAR(capture_object);
}

} // namespace tervane

extern "C" PyObject* PyInit_emb(void) {
    using namespace tervane;
    // These may still point to objects of an ended interpreter, so they are dropped without being
    // released.
    capture_object = nullptr;
    saved_stderr = nullptr;
    // The module keeps the type; the previous interpreter's went with it.
    stdout_type = PyType_FromSpec(&stdout_spec);
    if (stdout_type == nullptr) return nullptr;
    PyObject* m = PyModule_Create(&module_def);
    if (m == nullptr) {
        Py_CLEAR(stdout_type);
        return nullptr;
    }
    // Adding the object to the module uses up one reference on success; the extra one keeps the
    // global pointer valid even if Python code deletes the module's attribute.
    Py_INCREF(stdout_type);
    if (PyModule_AddObject(m, "Stdout", stdout_type) < 0) {
        Py_DECREF(stdout_type);
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
