/* A static program that does nothing: what starting a program costs on this machine.
 * bench/compare times it in the same rounds as the jobs it compares with srec_cat and takes
 * it off both, so that those ratios show the work rather than the machine's process start. */
int main(void)
{
    return 0;
}
