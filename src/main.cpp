// kelvo: entry point. All logic lives in the library; see cli/.
int main(int argc, char** argv);
