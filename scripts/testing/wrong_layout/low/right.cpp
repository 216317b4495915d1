// Returns a plus one; a must be below the largest int.
int Right(int a) { return a + 1; }
