/* noop: a program that does nothing, built like the others: what starting a
   process costs by itself (under Wine, most of a short run). */
int main(void) { return 0; }
