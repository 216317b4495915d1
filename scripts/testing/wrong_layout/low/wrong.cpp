// Adds one to a, the same result as Right gives.
int  Wrong( int a ){
return a+1;}
