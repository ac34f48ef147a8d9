// The floor of a process per packet: a statically linked program that starts and ends.
int main() {
  return 0;
}
