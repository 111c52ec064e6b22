// Entry of the chat agent.
int main() { return 0; }
