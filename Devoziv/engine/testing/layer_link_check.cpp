// The one source of every engine layer's link check: the check links the layer's whole
// library into a shared library with undefined symbols forbidden; this file adds nothing.
