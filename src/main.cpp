// kelvo: entry point. All logic lives in the library.
int main() { return 0; }
