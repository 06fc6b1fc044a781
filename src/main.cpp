// The process entry: the converter on the real terminal and file system.
int main() { return 0; }
