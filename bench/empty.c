/* Does nothing, linked as cgiclock is (a hardened static PIE with packed relocations): the floor
   that the C library's own start-up and exit set for any process built on it. */
int main(void) { return 0; }
