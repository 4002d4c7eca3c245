// Needs a symbol nobody provides: loading it must fail with the loader's text.
extern "C" int halvane_symbol_nobody_defines(void);
extern "C" __attribute__((visibility("default"))) int callsIt(void) { return halvane_symbol_nobody_defines(); }
