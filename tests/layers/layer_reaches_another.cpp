// A source of one layer that includes a header of another, by the spelling
// the build gives in CORVANE_REACHES. Compiled only by the layer tests.
#include CORVANE_REACHES

int Reaches() { return 0; }
