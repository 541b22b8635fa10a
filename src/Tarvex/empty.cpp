// Keeps a program library valid while its folder holds only programs.
