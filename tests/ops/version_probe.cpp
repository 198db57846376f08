// A shared library with nothing in it but, depending on its target, a version note.
extern "C" [[gnu::visibility("default")]] int ops_version_probe() {
  return 1;
}
